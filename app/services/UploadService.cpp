/*
 * Sends one file to storage in three calls that the caller runs in order: getUploadUrl asks the
 * API for an address, uploadFile streams the bytes there through the storage client, and
 * finalizeUpload tells the API about the file. importUrl stands apart and only hands the API a
 * link. The API calls accept status 200 alone and turn every std::exception into an ApiException
 * that starts with the call's own prefix. uploadProgress_ is the one value the uploads share: a
 * new URL request or a failed upload sets it back to 0, and the progress callback raises it.
 */
#include "services/UploadService.h"

#include "services/ApiClient.h"
#include "services/ApiException.h"
#include "services/AppException.h"
#include "services/StorageHttpClient.h"
#include "services/models/JsonReadError.h"
#include "utils/Clock.h"
#include "utils/Logger.h"
#include "utils/PathSegment.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <memory>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("UploadService"));
  return instance;
}

// Builds the team and folder part of the API paths, team first and without a trailing slash.
// getUploadUrl adds that slash itself, while finalizeUpload and importUrl end their paths here.
QString scope(const QString& teamId, const QString& folderId) {
  return pathSegment(teamId) + QLatin1Char('/') + pathSegment(folderId);
}

// Objects and arrays need QJsonDocument because QVariant::toString gives no text for them. Plain
// values go through QVariant, so the number 42 reads as "42" and null as an empty string.
QString bodyText(const QJsonValue& body) {
  if (body.isObject()) return QString::fromUtf8(QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact));
  if (body.isArray()) return QString::fromUtf8(QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact));
  return body.toVariant().toString();
}

// Takes the text from the first type that matches, and falls back to what() for exceptions from
// outside the app, such as those of the standard library.
QString errorText(const std::exception& error) {
  if (const auto* failure = dynamic_cast<const RequestFailure*>(&error)) return failure->describe();
  if (const auto* api = dynamic_cast<const ApiException*>(&error)) return api->message();
  if (const auto* read = dynamic_cast<const JsonReadError*>(&error)) return read->message();
  if (const auto* app = dynamic_cast<const AppException*>(&error)) return app->message();
  return QString::fromUtf8(error.what());
}

// What a refused answer raises: an HTTP error with the prefix and the body.
[[noreturn]] void refuse(const QString& prefix, const ApiResponse& answer) {
  logger().severe(QStringLiteral("❌ ") + prefix, bodyText(answer.data));
  throw ApiException(prefix + QStringLiteral(": ") + bodyText(answer.data), answer.statusCode);
}

}  // namespace

// ownStorage_ must stay declared before storage_ in the class: members are initialised in
// declaration order, and storage_ binds to *ownStorage_ when no client is passed. A client that is
// passed in is not owned and must outlive the service.
UploadService::UploadService(ApiClient& api, StorageHttpClient* storage)
    : api_(api),
      ownStorage_(storage ? nullptr : std::make_unique<StorageHttpClient>()),
      storage_(storage ? *storage : *ownStorage_) {}

// Defined here because the header only forward-declares StorageHttpClient, and unique_ptr needs
// the complete type to delete it.
UploadService::~UploadService() = default;

QString UploadService::contentTypeFor(const QString& name) {
  // Keys must be lower-case, since the lookup lowers the extension first. The map is built once,
  // on the first call.
  static const QMap<QString, QString> kTypes{
      {QStringLiteral("m4a"), QStringLiteral("audio/x-m4a")},   {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
      {QStringLiteral("wav"), QStringLiteral("audio/wav")},     {QStringLiteral("aac"), QStringLiteral("audio/aac")},
      {QStringLiteral("ogg"), QStringLiteral("audio/ogg")},     {QStringLiteral("opus"), QStringLiteral("audio/opus")},
      {QStringLiteral("wma"), QStringLiteral("audio/x-ms-wma")}, {QStringLiteral("flac"), QStringLiteral("audio/flac")},
      {QStringLiteral("aiff"), QStringLiteral("audio/aiff")},   {QStringLiteral("alac"), QStringLiteral("audio/alac")},
      {QStringLiteral("mp4"), QStringLiteral("video/mp4")},     {QStringLiteral("mov"), QStringLiteral("video/quicktime")},
      {QStringLiteral("avi"), QStringLiteral("video/x-msvideo")}, {QStringLiteral("mkv"), QStringLiteral("video/x-matroska")},
      {QStringLiteral("wmv"), QStringLiteral("video/x-ms-wmv")}, {QStringLiteral("flv"), QStringLiteral("video/x-flv")},
      {QStringLiteral("webm"), QStringLiteral("video/webm")},   {QStringLiteral("3gp"), QStringLiteral("video/3gpp")},
      {QStringLiteral("m4v"), QStringLiteral("video/x-m4v")},
  };
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // A name without a dot is taken as the extension itself, so "mp3" gives audio/mpeg. With several
  // dots the last one counts: "talk.final.MP3" is looked up as "mp3".
  const QString extension = dot < 0 ? name : name.mid(dot + 1);
  const auto it = kTypes.constFind(extension.toLower());
  if (it != kTypes.constEnd()) return *it;
  logger().warning(QStringLiteral("⚠️ Unknown file extension: %1, using default content type").arg(extension));
  return QStringLiteral("application/octet-stream");
}

// Sets back only the published progress. As uploads share that value, one that fails also drops
// the figure shown for another still running.
void UploadService::handleUploadError() {
  logger().warning(QStringLiteral("⚠️ Handling upload error - resetting state"));
  uploadProgress_ = 0.0;
}

// The strings are taken by value because a coroutine outlives the full expression that calls it;
// references to temporaries would dangle after the first suspension.
QCoro::Task<GetUploadUrlResponse> UploadService::getUploadUrl(QString fileName, QString folderId, QString teamId,
                                                              QString contentType) {
  logger().info(QStringLiteral("🔗 Requesting upload URL for ") + fileName);
  logger().fine(QStringLiteral("📝 Upload details - Folder: %1, Team: %2, Type: %3").arg(folderId, teamId, contentType));
  uploadProgress_ = 0.0;
  const QString prefix = QStringLiteral("Failed to get upload URL");
  try {
    // The endpoint takes a list of files; this service puts exactly one entry in it.
    const QJsonObject body{{QStringLiteral("files"), QJsonArray{QJsonObject{{QStringLiteral("name"), fileName},
                                                                            {QStringLiteral("contentType"), contentType}}}}};
    auto request = api_.post(QStringLiteral("/files/upload/urls/") + scope(teamId, folderId) + QLatin1Char('/'), body);
    const ApiResponse answer = co_await request;
    if (answer.statusCode != 200) refuse(prefix, answer);
    logger().fine(QStringLiteral("✅ Upload URL obtained successfully"));
    // A body that is not a JSON object becomes an empty object here. Parsing stays inside the try
    // so that an unreadable answer is reported with the same prefix as a failed request.
    co_return GetUploadUrlResponse::fromJson(answer.data.toObject());
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("❌ ") + prefix, errorText(e));
    throw ApiException(prefix + QStringLiteral(": ") + errorText(e));
  }
}

QCoro::Task<> UploadService::uploadFile(QString filePath, QString uploadUrl, Progress onProgress, QString name) {
  const QString contentType = contentTypeFor(name);
  // The coroutine frame owns the file, and send() gets only a raw pointer. The file must therefore
  // stay alive until the await below has ended.
  auto file = std::make_unique<QFile>(filePath);
  // QFile gives the size by path before the file is open. The same number serves the log, the
  // progress fraction and the Content-Length header.
  const qint64 size = file->size();
  logger().info(QStringLiteral("📤 Starting file upload: ") + QFileInfo(filePath).fileName());
  logger().fine(QStringLiteral("📝 Upload details - Size: %1MB, Type: %2")
                    .arg(double(size) / (1024.0 * 1024.0), 0, 'f', 2)
                    .arg(contentType));
  if (!file->open(QIODevice::ReadOnly)) {
    handleUploadError();
    throw AppException(QStringLiteral("Cannot read ") + filePath);
  }

  // Each upload keeps its own time of last publication; the published value is shared.
  auto lastPublished = std::make_shared<QDateTime>(Clock::current().now());
  // Captures this, so the service must outlive the transfer.
  StorageHttpClient::Progress progress = [this, onProgress, size, lastPublished](qint64 sent, qint64 total) {
    const QDateTime now = Clock::current().now();
    // Drops the whole report, onProgress included, when it comes less than 16 ms after the last
    // publication or, before the first one, after the start.
    if (lastPublished->msecsTo(now) < kProgressIntervalMs) return;
    if (onProgress) onProgress(sent, total);
    // The fraction uses the file's own size, not the total reported by the client: 5 MB sent of 20
    // MB gives 0.25. An empty file stays at 0 instead of dividing by zero.
    const double p = size > 0 ? std::clamp(double(sent) / double(size), 0.0, 1.0) : 0.0;
    // Compares with the shared value in both directions. From 0.25, a move to 0.255 is too small
    // to publish, while 0.26 or more, or a clear fall, goes through.
    if (std::abs(p - uploadProgress_) < kPublishStep) return;
    uploadProgress_ = p;
    logger().fine(QStringLiteral("📊 Upload progress: %1%").arg(p * 100.0, 0, 'f', 2));
    *lastPublished = now;
  };

  const QMap<QByteArray, QByteArray> headers{{"Content-Type", contentType.toUtf8()},
                                             {"Content-Length", QByteArray::number(size)}};
  // Declared outside the try so that the status check can read it; it is filled whenever control
  // gets past the catch.
  std::optional<StorageHttpClient::Answer> answer;
  try {
    auto put = storage_.send("PUT", QUrl(uploadUrl), headers, file.get(), progress, 300);
    answer = co_await put;
  } catch (const RequestFailure& failure) {
    logger().severe(QStringLiteral("❌ Upload failed with error"), failure.describe());
    handleUploadError();
    // Rethrown as it is, so the caller can still tell a transport failure from the AppException
    // raised for a bad status.
    throw;
  }
  // Only 200 counts as stored; other success codes such as 201 or 204 raise too.
  if (answer->statusCode != 200) {
    logger().severe(QStringLiteral("❌ Upload failed with status: %1").arg(answer->statusCode), answer->statusMessage);
    handleUploadError();
    throw AppException(QStringLiteral("Upload failed with status: %1").arg(answer->statusCode));
  }
  logger().info(QStringLiteral("✅ Upload completed successfully"));
}

QCoro::Task<FinalizeUploadResponse> UploadService::finalizeUpload(QString teamId, QString folderId, QString fileId,
                                                                  QString fileName) {
  // Derived from the name by the same table as in uploadFile. Pass the same name to both calls, or
  // the API is told another type than the one the storage received.
  const QString contentType = contentTypeFor(fileName);
  logger().info(QStringLiteral("✨ Finalizing upload for: ") + fileName);
  logger().fine(QStringLiteral("📝 Finalize details - Team: %1, Folder: %2, File: %3").arg(teamId, folderId, fileId));
  const QString prefix = QStringLiteral("Failed to finalize upload");
  try {
    // Unlike the URL request, this body holds a single "file" object and not a list.
    const QJsonObject body{{QStringLiteral("file"), QJsonObject{{QStringLiteral("fileId"), fileId},
                                                                {QStringLiteral("contentType"), contentType},
                                                                {QStringLiteral("name"), fileName}}}};
    auto request = api_.post(QStringLiteral("/files/upload/finalize/") + scope(teamId, folderId), body);
    const ApiResponse answer = co_await request;
    if (answer.statusCode != 200) {
      // Resets the progress before refuse(), which does not return.
      handleUploadError();
      refuse(prefix, answer);
    }
    logger().info(QStringLiteral("✅ Upload finalized successfully"));
    FinalizeUploadResponse response = FinalizeUploadResponse::fromSingleUploadAnswer(answer.data.toObject());
    logger().fine(QStringLiteral("🧹 Upload state reset"));
    co_return response;
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("❌ ") + prefix, errorText(e));
    handleUploadError();
    throw ApiException(prefix + QStringLiteral(": ") + errorText(e));
  }
}

// Does not touch the upload progress, since no bytes are sent from here.
QCoro::Task<QJsonObject> UploadService::importUrl(QString url, QString folderId, QString teamId) {
  logger().info(QStringLiteral("🔗 Importing URL: ") + url);
  logger().fine(QStringLiteral("📝 Import details - Folder: %1, Team: %2").arg(folderId, teamId));
  const QString prefix = QStringLiteral("Failed to import URL");
  try {
    const QJsonObject body{{QStringLiteral("url"), url}, {QStringLiteral("options"), QJsonObject()}};
    auto request = api_.post(QStringLiteral("/files/import/") + scope(teamId, folderId), body);
    const ApiResponse answer = co_await request;
    if (answer.statusCode != 200) refuse(prefix, answer);
    logger().fine(QStringLiteral("✅ URL import initiated successfully"));
    // An answer that is not a JSON object comes back as an empty object, without an error.
    co_return answer.data.toObject();
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("❌ ") + prefix, errorText(e));
    throw ApiException(prefix + QStringLiteral(": ") + errorText(e));
  }
}

}  // namespace app
