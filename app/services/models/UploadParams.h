#pragma once

#include <QJsonObject>
#include <QString>

namespace app {

// One granted single upload: the new file's id and where its bytes go.
struct UploadParams {
  QString fileId;
  QString uploadUrl;  // absolute presigned URL

  // Both keys are required (JsonReadError otherwise).
  static UploadParams fromJson(const QJsonObject& json);
};

}  // namespace app
