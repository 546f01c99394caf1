#pragma once

#include "services/models/UploadParams.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace app {

// The answer to a single upload's URL request; callers use the first grant.
struct GetUploadUrlResponse {
  bool success = false;  // absent reads false
  QList<UploadParams> uploadParams;
  std::optional<QString> message;

  // "data"."uploadParams" is required (JsonReadError otherwise).
  static GetUploadUrlResponse fromJson(const QJsonObject& body);
};

}  // namespace app
