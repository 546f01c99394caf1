/*
 * Uploads one local file and returns the response to the finished upload. A file up to
 * kSingleUploadLimit goes out in a single upload; a larger one is tried as multipart first and, if
 * that raises, handed to the single-upload fallback. The transfers are run by paths_, which gets
 * the same target and progress callback on each route.
 */
#include "services/FileUploadHelper.h"

#include "services/AppException.h"
#include "services/MultipartUploadService.h"
#include "services/UploadSourceResolver.h"
#include "utils/Logger.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonObject>

#include <exception>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("FileUploadHelper"));
  return instance;
}

}  // namespace

FileUploadHelper::FileUploadHelper(ApiClient& api) : paths_(logger(), api) {}

QString FileUploadHelper::getContentTypeFromExtension(const QString& fileNameOrPath) {
  static const QHash<QString, QString> types{
      {QStringLiteral("m4a"), QStringLiteral("audio/x-m4a")},  {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
      {QStringLiteral("wav"), QStringLiteral("audio/wav")},    {QStringLiteral("aac"), QStringLiteral("audio/aac")},
      {QStringLiteral("mp4"), QStringLiteral("video/mp4")},    {QStringLiteral("mov"), QStringLiteral("video/quicktime")},
      {QStringLiteral("webm"), QStringLiteral("video/webm")},
  };
  // Without a dot lastIndexOf gives -1, and -1 + 1 = 0 takes the whole text, so a bare "mp3" still
  // maps to audio/mpeg. Lowering the case lets "talk.MP3" match as well.
  const QString extension = fileNameOrPath.mid(fileNameOrPath.lastIndexOf(QLatin1Char('.')) + 1).toLower();
  return types.value(extension, QStringLiteral("application/octet-stream"));
}

QCoro::Task<FinalizeUploadResponse> FileUploadHelper::uploadFile(QString contentType, QString fileName,
                                                                 QString filePath, QString folderId, QString teamId,
                                                                 Progress onProgress) {
  const QFileInfo info(filePath);
  // isFile() is false for a folder as well as for a missing path; both stop here, before any
  // transfer starts.
  if (!info.isFile()) throw AppException(QStringLiteral("File not found: ") + filePath);
  const qint64 length = info.size();
  logger().info(QStringLiteral("📤 Uploading %1 (%2, single upload up to %3)")
                    .arg(fileName, MultipartUploadService::formatSize(length),
                         MultipartUploadService::formatSize(kSingleUploadLimit)));
  const UploadHelperPaths::Target target{contentType, fileName, filePath, folderId, teamId};
  // A file of exactly the limit still goes this way. There is no second route after it, so its
  // error reaches the caller.
  if (length <= kSingleUploadLimit) {
    auto single = paths_.single(target, onProgress, true);
    co_return co_await single;
  }

  std::exception_ptr failure;
  try {
    auto multipart = paths_.multipart(target, UploadSourceResolver::resolve(UploadSourceType::audio), onProgress,
                                      {QStringLiteral("Multipart upload failed, aborting session"), true});
    co_return co_await multipart;
  } catch (...) {
    // co_await is not allowed inside a handler, so the error is kept here and the fallback starts
    // after the block.
    failure = std::current_exception();
  }
  const QJsonObject data{{QStringLiteral("file_name"), fileName},
                         {QStringLiteral("file_size_bytes"), QString::number(length)},
                         {QStringLiteral("source_type"), QStringLiteral("audio")}};
  auto single = paths_.fallBackToSingle(failure, data, QStringLiteral("Multipart upload failed, falling back to single PUT"),
                                        target, onProgress, true);
  co_return co_await single;
}

}  // namespace app
