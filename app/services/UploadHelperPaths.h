#pragma once

#include "services/MultipartUploadService.h"
#include "services/UploadService.h"
#include "services/models/FinalizeUploadResponse.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace app {

class ApiClient;
class Logger;

// The single and the multipart path that the upload helpers share. Each
// helper keeps one, with its own multipart client (5 MiB parts, 3 in
// flight) made on first use. UI thread only.
class UploadHelperPaths {
 public:
  using Progress = std::function<void(double fraction)>;  // 0 to 1; may be empty

  // One file to upload.
  struct Target {
    QString contentType;
    QString fileName;
    QString filePath;
    QString folderId;
    QString teamId;
  };

  // How the multipart path notes a failure after its session was opened.
  struct AbortNote {
    QString message;
    bool withPartCount = false;  // adds "chunks_total"
  };

  UploadHelperPaths(const Logger& logger, ApiClient& api);
  ~UploadHelperPaths();

  // Init, the parts, finalize. A failure after the init is logged, noted as
  // a breadcrumb and the session aborted before it is passed on.
  QCoro::Task<FinalizeUploadResponse> multipart(Target target, QString source, Progress onProgress, AbortNote note);
  // An upload URL, one PUT of the file, finalize; the finalize answer as it
  // came. `requireGrant` fails an answer without upload parameters with the
  // server's message, otherwise with the bare empty-list failure.
  QCoro::Task<FinalizeUploadResponse> single(Target target, Progress onProgress, bool requireGrant);

  // After a failed multipart path: a warning, the breadcrumb `message` with
  // `data` and the failure's text as "error", then the single path.
  QCoro::Task<FinalizeUploadResponse> fallBackToSingle(std::exception_ptr failure, QJsonObject data, QString message,
                                                       Target target, Progress onProgress, bool requireGrant);

  // A multipart finalize answer: "success" missing counts as true; a missing
  // "data"."file" is a failure.
  static FinalizeUploadResponse parseFinalizeResponse(const QJsonObject& body);

 private:
  MultipartUploadService& multipartService();

  const Logger& logger_;
  ApiClient& api_;
  UploadService uploads_;
  std::unique_ptr<MultipartUploadService> multipart_;
};

}  // namespace app
