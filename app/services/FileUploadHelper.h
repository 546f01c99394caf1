#pragma once

#include "services/UploadHelperPaths.h"
#include "services/models/FinalizeUploadResponse.h"

#include <QCoroTask>
#include <QString>

namespace app {

class ApiClient;

// Uploads one local file of a known content type into a team's folder: a
// single upload up to kSingleUploadLimit bytes, a multipart upload above,
// which falls back to a single upload when it fails. Keeps no upload state;
// several uploads may run at once. UI thread only.
class FileUploadHelper {
 public:
  using Progress = UploadHelperPaths::Progress;
  static constexpr qint64 kSingleUploadLimit = 10 * 1024 * 1024;

  explicit FileUploadHelper(ApiClient& api);

  // The finalize answer; raises the failure of the last path tried (a
  // missing file before any request).
  QCoro::Task<FinalizeUploadResponse> uploadFile(QString contentType, QString fileName, QString filePath,
                                                 QString folderId, QString teamId, Progress onProgress = {});

  // The type of the text after the last "." (the whole name without one),
  // compared lower-case; "application/octet-stream" when unknown.
  static QString getContentTypeFromExtension(const QString& fileNameOrPath);

 private:
  UploadHelperPaths paths_;
};

}  // namespace app
