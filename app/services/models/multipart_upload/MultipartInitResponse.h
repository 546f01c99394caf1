#pragma once

#include <QJsonObject>
#include <QString>

namespace app {

// The ids of a new multipart upload, from the "data" object of the init answer.
struct MultipartInitResponse {
  QString fileId;
  QString uploadId;

  // Both keys are required (JsonReadError otherwise).
  static MultipartInitResponse fromJson(const QJsonObject& data);
};

}  // namespace app
