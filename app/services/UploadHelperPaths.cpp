/*
 * Uploads a file either as a multipart session or as a single transfer to a granted URL; both ways
 * end with a finalize call whose answer is returned. multipart() does not fall back by itself: it
 * cleans up and rethrows, and the caller may hand that failure to fallBackToSingle(), which notes
 * it and runs single(). The multipart client is shared by later calls on the same object.
 */
#include "services/UploadHelperPaths.h"

#include "services/AppException.h"
#include "services/SentryService.h"
#include "utils/FailureText.h"
#include "utils/Logger.h"

#include <exception>

namespace app {

namespace {
const QString kUpload = QStringLiteral("upload");
const QString kWarning = QStringLiteral("warning");
}  // namespace

UploadHelperPaths::UploadHelperPaths(const Logger& logger, ApiClient& api) : logger_(logger), api_(api), uploads_(api) {}

UploadHelperPaths::~UploadHelperPaths() = default;

MultipartUploadService& UploadHelperPaths::multipartService() {
  if (!multipart_) multipart_ = std::make_unique<MultipartUploadService>(MultipartUploadConfig{}, api_);
  return *multipart_;
}

FinalizeUploadResponse UploadHelperPaths::parseFinalizeResponse(const QJsonObject& body) {
  const QJsonValue file = body.value(QStringLiteral("data")).toObject().value(QStringLiteral("file"));
  // A missing "data", one that is not an object, and a missing or null "file" all end here, since
  // toObject() turns anything else into an empty object.
  if (!file.isObject()) throw AppException(QStringLiteral("Finalize answer without a file record"));
  return FinalizeUploadResponse::fromMultipartAnswer(body);
}

QCoro::Task<FinalizeUploadResponse> UploadHelperPaths::multipart(Target target, QString source, Progress onProgress,
                                                                 AbortNote note) {
  MultipartUploadService& service = multipartService();
  // Outside the try: if opening fails there is no session to abort, so the exception goes straight
  // to the caller without a breadcrumb.
  auto opening = service.initializeUpload(target.filePath, target.fileName, target.contentType, target.teamId,
                                          target.folderId, source);
  MultipartUploadSession session = co_await opening;
  logger_.info(QStringLiteral("📦 Multipart session %1 with %2 parts").arg(session.fileId).arg(session.totalChunks()));

  // C++ forbids co_await inside a catch handler, so the exception is kept here and the breadcrumb
  // and abort run after the block.
  std::exception_ptr failure;
  try {
    auto sending = service.uploadChunksParallel(session.chunks, onProgress, session);
    const QList<ChunkInfo> parts = co_await sending;
    // Finalizing uses the parts that the upload returned, not the ones the session was opened
    // with.
    const MultipartUploadSession sent = session.copyWith(parts);
    auto finalizing = service.finalizeUpload(sent, target.fileName);
    const QJsonObject answer = co_await finalizing;
    logger_.info(QStringLiteral("✅ Multipart upload finalized: ") + target.fileName);
    // Parsed inside the try, so an answer without a file record also takes the failure path below.
    co_return parseFinalizeResponse(answer);
  } catch (...) {
    failure = std::current_exception();
  }
  const QString error = describeFailure(failure);
  logger_.warning(QStringLiteral("⚠️ Multipart upload failed"), error);
  QJsonObject data{{QStringLiteral("error"), error},
                   {QStringLiteral("session_id"), session.uploadId},
                   {QStringLiteral("file_id"), session.fileId}};
  if (note.withPartCount) data.insert(QStringLiteral("chunks_total"), QString::number(session.totalChunks()));
  auto crumb = SentryService::addBreadcrumb(kUpload, data, note.message, kWarning);
  co_await crumb;
  auto abort = service.abortMultipartUpload(session);
  co_await abort;
  // Passes on the original exception, not the text made for the log.
  std::rethrow_exception(failure);
}

QCoro::Task<FinalizeUploadResponse> UploadHelperPaths::fallBackToSingle(std::exception_ptr failure, QJsonObject data,
                                                                        QString message, Target target,
                                                                        Progress onProgress, bool requireGrant) {
  const QString error = describeFailure(failure);
  logger_.warning(QStringLiteral("⚠️ Multipart upload failed, falling back to a single upload"), error);
  // Replaces an "error" entry that the caller may have put into data.
  data.insert(QStringLiteral("error"), error);
  auto crumb = SentryService::addBreadcrumb(kUpload, data, message, kWarning);
  co_await crumb;
  // The local variable hides the method of the same name, so the call needs this->.
  auto single = this->single(target, onProgress, requireGrant);
  co_return co_await single;
}

QCoro::Task<FinalizeUploadResponse> UploadHelperPaths::single(Target target, Progress onProgress, bool requireGrant) {
  auto granting = uploads_.getUploadUrl(target.fileName, target.folderId, target.teamId, target.contentType);
  const GetUploadUrlResponse granted = co_await granting;
  // first() below needs a non-empty list. Both cases fail; requireGrant only picks the message.
  if (granted.uploadParams.isEmpty()) {
    if (requireGrant) throw AppException(QStringLiteral("No upload parameters received from server"));
    throw AppException(QStringLiteral("No element"));
  }
  const UploadParams params = granted.uploadParams.first();
  auto sending = uploads_.uploadFile(
      target.filePath, params.uploadUrl,
      [onProgress](qint64 sent, qint64 total) {
        // An unknown or zero total reports 0.0 instead of dividing by zero. The casts keep the
        // fraction: 3 of 4 bytes gives 0.75, where integer division would give 0.
        if (onProgress) onProgress(total < 1 ? 0.0 : double(sent) / double(total));
      },
      target.filePath);
  co_await sending;
  // Runs only after the transfer has succeeded, and uses the fileId granted together with the URL,
  // so the finalize call names the file just sent.
  auto finalizing = uploads_.finalizeUpload(target.teamId, target.folderId, params.fileId, target.fileName);
  FinalizeUploadResponse response = co_await finalizing;
  logger_.info(QStringLiteral("✅ Single upload finalized: ") + target.fileName);
  co_return response;
}

}  // namespace app
