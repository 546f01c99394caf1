#pragma once

#include "services/models/File.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace app {

// The service's answer to the end of an upload: the new library file.
struct FinalizeUploadResponse {
  bool success = true;
  File file;
  std::optional<QString> message;

  // The end of a multipart upload: an answer without "success" counts as
  // success, and a missing "data"."file" gives an empty record.
  static FinalizeUploadResponse fromMultipartAnswer(const QJsonObject& body);
  // The end of a single upload: an answer without "success" counts as a
  // refusal, and "data"."file" is required (JsonReadError otherwise).
  static FinalizeUploadResponse fromSingleUploadAnswer(const QJsonObject& body);
};

}  // namespace app
