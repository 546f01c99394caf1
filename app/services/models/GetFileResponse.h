/*
 * Groups a file record with the optional results that came with it, filled together by one
 * fromJson call.
 */
#pragma once

#include "services/models/Jobs.h"
#include "services/models/Transcript.h"
#include "services/models/ChatData.h"
#include "services/models/File.h"
#include "services/models/PostProcess.h"

#include <QJsonObject>

#include <optional>

namespace app {

// The details of one recording (GET "/files/<id>").
struct GetFileResponse {
  File file;
  std::optional<Jobs> jobs;
  // A value of unexpected shape is stored as an empty transcript, so unset and empty differ.
  std::optional<Transcript> transcript;
  std::optional<PostProcess> postProcess;
  std::optional<ChatData> chat;

  static GetFileResponse fromJson(const QJsonObject& json);
};

}  // namespace app
