/*
 * Runs media uploads and link imports as coroutines and keeps a list of rows for each kind,
 * emitting changed() so that views can follow. uploadFile picks the transport by size; the chosen
 * coroutine lists a row under a temporary id, moves it to the service's id, feeds progress into
 * it, and after finalizing gives the file to the library and drops the row. Failures travel up to
 * uploadFile, which removes the row, reports and answers false; a multipart failure aborts its
 * session first. importUrl also starts under a temporary id, but an accepted import stays listed
 * until removeImport is called for it.
 */
#include "features/upload/UploadProvider.h"

#include "features/upload/FileArrivals.h"
#include "services/AppException.h"
#include "services/MultipartUploadService.h"
#include "services/SentryService.h"
#include "services/UploadService.h"
#include "services/UploadSourceResolver.h"
#include "services/models/File.h"
#include "services/models/IsoDateTime.h"
#include "utils/Clock.h"
#include "utils/FailureText.h"
#include "utils/Logger.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <exception>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("UploadProvider"));
  return instance;
}

const QString kCategory = QStringLiteral("upload");
const QString kImportingMedia = QStringLiteral("Importing Media");
constexpr qsizetype kLongestGuessedName = 100;

// Breadcrumbs are best effort: never awaited, never in the way of an upload.
void breadcrumb(QJsonObject data, const QString& message, const QString& level = QStringLiteral("info")) {
  SentryService::addBreadcrumb(kCategory, std::move(data), message, level);
}

QDateTime localNow() { return Clock::current().now().toLocalTime(); }

}  // namespace

UploadProvider::UploadProvider(FileArrivals* library, ApiClient* api, QObject* parent)
    : QObject(parent), library_(library), api_(api) {}

// Defined here because the unique_ptr members need the complete service types to destroy them, and
// the header only declares those types.
UploadProvider::~UploadProvider() = default;

// The check waits until a service is first needed, so a provider without a client can be built,
// and the exception is thrown inside the caller's try block.
ApiClient& UploadProvider::api() const {
  if (!api_) throw AppException(QStringLiteral("No API client for the upload"));
  return *api_;
}

// Created on first use and then kept, so later uploads and imports share one instance.
UploadService& UploadProvider::uploadService() {
  if (!uploadService_) uploadService_ = std::make_unique<UploadService>(api());
  return *uploadService_;
}

MultipartUploadService& UploadProvider::multipartService() {
  if (!multipartService_) multipartService_ = std::make_unique<MultipartUploadService>(MultipartUploadConfig{}, api());
  return *multipartService_;
}

// Stays unique even if the clock stands still or goes back: after 1000, a clock at 1000 gives
// 1001, and a clock at 990 then gives 1002. Uploads and imports draw from the same counter.
QString UploadProvider::nextTemporaryId() {
  lastTemporaryMs_ = std::max(Clock::current().now().toMSecsSinceEpoch(), lastTemporaryMs_ + 1);
  return QString::number(lastTemporaryMs_);
}

namespace {

// Follows the row by its local path, not its id, because the id changes once the service names the
// file. Parameters are taken by value so that the coroutine owns them while it is suspended.
QCoro::Task<bool> uploadFollowingRow(QPointer<UploadProvider> holder, QString localPath, QString teamId,
                                     QString folderId, QString fileName, std::function<void(double)> onProgress) {
  if (!holder) co_return false;
  // The holder's row of this file carries the progress.
  QMetaObject::Connection following;
  if (onProgress) {
    // The holder is also the connection's context, so the connection ends with it. The loop runs
    // over a copy of the rows, so a callback that changes the list cannot disturb it.
    following = QObject::connect(holder.data(), &UploadProvider::changed, holder.data(), [holder, localPath, onProgress] {
      for (const UploadData& row : holder->activeUploads()) {
        if (row.localFilePath == localPath) onProgress(row.progress);
      }
    });
  }
  // Ends the connection however the coroutine finishes, by return or by exception. Without
  // onProgress the connection is a default one, and disconnecting that does nothing.
  struct Disconnect {
    QMetaObject::Connection& connection;
    ~Disconnect() { QObject::disconnect(connection); }
  } disconnect{following};
  auto uploading = holder->uploadFile(localPath, teamId, folderId, fileName);
  co_return co_await uploading;
}

}  // namespace

std::function<QCoro::Task<bool>(QString, QString, QString, QString, std::function<void(double)>)>
UploadProvider::recorderUpload(UploadProvider& holder) {
  // The lambda is not a coroutine itself: it copies the guarded pointer into the coroutine's
  // parameters, so a running upload does not depend on the function object staying alive.
  return [guarded = QPointer<UploadProvider>(&holder)](QString localPath, QString teamId, QString folderId,
                                                       QString fileName, std::function<void(double)> onProgress) {
    return uploadFollowingRow(guarded, std::move(localPath), std::move(teamId), std::move(folderId),
                              std::move(fileName), std::move(onProgress));
  };
}

QCoro::Task<bool> UploadProvider::uploadFile(QString localPath, QString teamId, QString folderId, QString fileName) {
  breadcrumb({{QStringLiteral("file_name"), fileName}}, QStringLiteral("Upload started"));
  // Lives in this coroutine and is lent by reference to uploadSingle or uploadMultipart; that is
  // sound because both are awaited before this one goes on.
  QString rowId;  // none until a path listed its row
  // The exception is carried out of the handler because C++ does not allow co_await inside a catch
  // block, and the reporting below has to await.
  std::exception_ptr failure;
  try {
    const QFileInfo info(localPath);
    if (!info.isFile()) throw AppException(QStringLiteral("File not found: ") + localPath);
    const qint64 length = info.size();
    const QString contentType = UploadService::contentTypeFor(localPath);
    // The limit itself is included: 10,485,760 bytes go as a single upload, one byte more goes in
    // parts.
    const bool single = length <= kSingleUploadLimit;
    logger().info(QStringLiteral("📤 Uploading %1 (%2) by %3")
                      .arg(fileName, MultipartUploadService::formatSize(length),
                           single ? QStringLiteral("single upload") : QStringLiteral("multipart upload")));
    if (single) {
      auto uploading = uploadSingle(localPath, teamId, folderId, fileName, rowId);
      co_return co_await uploading;
    }
    auto uploading = uploadMultipart(localPath, teamId, folderId, fileName, contentType, rowId);
    co_return co_await uploading;
  } catch (...) {
    failure = std::current_exception();
  }
  const QString error = describeFailure(failure);
  logger().severe(QStringLiteral("❌ Upload failed: ") + fileName, error);
  // Empty when the failure came before a row was listed, such as for a missing file; then there is
  // nothing to remove.
  if (!rowId.isEmpty()) removeRows(rowId);
  // removeRows does not notify by itself. Emitting before the report is awaited lets the row
  // vanish without waiting for it.
  emit changed();
  auto report = SentryService::captureException(error, QStringLiteral("File import upload failed"));
  co_await report;
  breadcrumb({{QStringLiteral("file_name"), fileName}, {QStringLiteral("error"), error}}, QStringLiteral("Upload failed"));
  co_return false;
}

QCoro::Task<bool> UploadProvider::uploadSingle(QString localPath, QString teamId, QString folderId, QString fileName,
                                               QString& rowId) {
  const QString contentType = UploadService::contentTypeFor(localPath);
  const QDateTime startedAt = localNow();
  rowId = nextTemporaryId();
  // Listed before the service is asked, so the row shows while the upload address is still being
  // fetched.
  appendRow({rowId, fileName, folderId, 0.001, localPath, contentType, startedAt});

  auto granting = uploadService().getUploadUrl(fileName, folderId, teamId, contentType);
  const GetUploadUrlResponse granted = co_await granting;
  // Must come before first(), which requires a list that is not empty.
  if (granted.uploadParams.isEmpty()) throw AppException(QStringLiteral("No upload parameters received from server"));
  const UploadParams params = granted.uploadParams.first();
  const QString fileId = params.fileId;
  // The row and rowId change together with no await between them, so a later failure removes the
  // right row. It also has to happen before sending: progress arrives under the service's id and
  // would otherwise append a second row.
  rekeyRow(rowId, fileId);
  rowId = fileId;

  QPointer<UploadProvider> self(this);
  auto sending = uploadService().uploadFile(
      localPath, params.uploadUrl,
      [self, folderId, fileId, fileName](qint64 sent, qint64 total) {
        // The guard covers a provider destroyed during the transfer, and the test on total avoids
        // dividing by zero. With 5 of 20 bytes sent the row gets 0.25.
        if (self && total > 0) self->applyProgress({folderId, fileId, fileName, double(sent) / double(total)});
      },
      localPath);
  co_await sending;

  auto finalizing = uploadService().finalizeUpload(teamId, folderId, fileId, fileName);
  const FinalizeUploadResponse finalized = co_await finalizing;
  // A refusal becomes an exception, so it takes the same path through uploadFile as a network
  // failure. The service's own message is preferred when there is one.
  if (!finalized.success) throw AppException(finalized.message.value_or(QStringLiteral("Failed to finalize upload")));

  logger().info(QStringLiteral("✅ Upload completed: ") + finalized.file.name);
  // The file reaches the library before its row goes, and changed() follows both, so listeners to
  // that signal find the upload already in its final place.
  if (library_) library_->addFile(finalized.file);
  removeRows(fileId);
  emit changed();
  breadcrumb({{QStringLiteral("file_name"), fileName}, {QStringLiteral("file_id"), fileId}},
             QStringLiteral("Upload completed"));
  co_return true;
}

// Catches failures only to abort the session, then rethrows; removing the row and reporting stay
// with uploadFile.
QCoro::Task<bool> UploadProvider::uploadMultipart(QString localPath, QString teamId, QString folderId,
                                                  QString fileName, QString contentType, QString& rowId) {
  rowId = nextTemporaryId();
  appendRow({rowId, fileName, folderId, 0.001, localPath, contentType, localNow()});
  QString fileId;  // the session to abort on a failure, once there is one
  std::exception_ptr failure;
  try {
    auto opening = multipartService().initializeUpload(localPath, fileName, contentType, teamId, folderId,
                                                       UploadSourceResolver::resolve(UploadSourceType::import));
    const MultipartUploadSession session = co_await opening;
    fileId = session.fileId;
    // Stored as soon as it exists, because abortSession looks the session up here when a later
    // step fails.
    multipartSessions_.insert(fileId, session);
    rekeyRow(rowId, fileId);
    rowId = fileId;

    QPointer<UploadProvider> self(this);
    auto sending = multipartService().uploadChunksParallel(
        session.chunks,
        [self, folderId, fileId, fileName](double fraction) {
          if (self) self->applyProgress({folderId, fileId, fileName, fraction});
        },
        session);
    const QList<ChunkInfo> chunks = co_await sending;
    // Finalizing needs the chunks as the transfer returned them, not those of the opened session.
    // The stored session is replaced too, so an abort would use the same state.
    const MultipartUploadSession sent = session.copyWith(chunks, 1.0);
    multipartSessions_.insert(fileId, sent);

    auto finalizing = multipartService().finalizeUpload(sent, fileName);
    const QJsonObject answer = co_await finalizing;
    const QJsonValue success = answer.value(QStringLiteral("success"));
    // Only a JSON true passes; a missing value, a number or the text "true" counts as failure.
    if (!success.isBool() || !success.toBool()) throw AppException(QStringLiteral("Failed to finalize multipart upload"));
    const File file = File::fromJson(answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("file")).toObject());

    logger().info(QStringLiteral("✅ Multipart upload completed: ") + file.name);
    if (library_) library_->addFile(file);
    removeRows(fileId);
    multipartSessions_.remove(fileId);
    emit changed();
    breadcrumb({{QStringLiteral("file_name"), fileName}, {QStringLiteral("file_id"), fileId}},
               QStringLiteral("Multipart upload completed"));
    co_return true;
  } catch (...) {
    // Kept for after the handler, since the abort below must be awaited.
    failure = std::current_exception();
  }
  logger().severe(QStringLiteral("❌ Multipart upload failed: ") + fileName, describeFailure(failure));
  breadcrumb({{QStringLiteral("file_name"), fileName}, {QStringLiteral("error"), describeFailure(failure)}},
             QStringLiteral("Multipart import failed, aborting sessions"), QStringLiteral("warning"));
  // Only this upload's own session: another upload of the same name runs on.
  if (!fileId.isEmpty()) {
    auto aborting = abortSession(fileId);
    co_await aborting;
  }
  // Reached even when the abort failed, because abortSession swallows standard exceptions; the
  // caller therefore sees the original cause.
  std::rethrow_exception(failure);
}

// Takes the session out of the table before awaiting, so a second call for the same id finds
// nothing and returns. A failed abort is only logged.
QCoro::Task<> UploadProvider::abortSession(QString fileId) {
  const auto it = multipartSessions_.constFind(fileId);
  if (it == multipartSessions_.constEnd()) co_return;
  // A copy, because the removal on the next line invalidates the iterator.
  const MultipartUploadSession session = *it;
  multipartSessions_.remove(fileId);
  try {
    auto aborting = multipartService().abortMultipartUpload(session);
    co_await aborting;
    logger().info(QStringLiteral("🛑 Aborted multipart session: ") + fileId);
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("⚠️ Failed to abort multipart session: ") + fileId, QString::fromUtf8(e.what()));
  }
}

void UploadProvider::appendRow(const UploadData& row) {
  activeUploads_.append(row);
  emit changed();
}

void UploadProvider::rekeyRow(const QString& from, const QString& to) {
  const auto it = std::find_if(activeUploads_.begin(), activeUploads_.end(),
                               [&](const UploadData& row) { return row.fileId == from; });
  // A row removed in the meantime is not brought back, and nothing is notified.
  if (it == activeUploads_.end()) return;
  UploadData moved = *it;
  moved.fileId = to;
  *it = moved;
  emit changed();
}

// Receives the progress of both transports, keyed by the service's file id.
void UploadProvider::applyProgress(const Progress& progress) {
  const auto it = std::find_if(activeUploads_.begin(), activeUploads_.end(),
                               [&](const UploadData& row) { return row.fileId == progress.fileId; });
  if (it == activeUploads_.end()) {
    // With no row under this id a new one is appended. It has no local path or MIME type, so
    // isImage, isAudio and isVideo are false and a recorder callback does not match it.
    activeUploads_.append({progress.fileId, progress.fileName, progress.folderId, progress.fraction, std::nullopt,
                           std::nullopt, localNow()});
  } else {
    // Parts report out of order: a row never goes back.
    if (std::isnan(progress.fraction) || progress.fraction < it->progress) return;
    *it = it->withProgress(progress.fraction);
  }
  emit changed();
}

// Silent on purpose of order: callers emit changed() themselves once their other changes are done.
void UploadProvider::removeRows(const QString& fileId) {
  activeUploads_.removeIf([&](const UploadData& upload) { return upload.fileId == fileId; });
}

// Ids are not checked for duplicates. If one is listed twice, updateFileProgress raises only the
// first row, while removeFileFromUploads drops both.
void UploadProvider::addFileToUploads(const UploadData& upload) {
  activeUploads_.append(upload);
  emit changed();
}

void UploadProvider::updateFileProgress(const QString& fileId, double fraction) {
  const auto it = std::find_if(activeUploads_.begin(), activeUploads_.end(),
                               [&](const UploadData& row) { return row.fileId == fileId; });
  // NaN needs its own test because comparing it with anything is false, so it would pass the
  // lower-fraction check. With a row at 0.5, 0.4 is ignored, while 0.5 is accepted and notifies
  // again.
  if (it == activeUploads_.end() || std::isnan(fraction) || fraction < it->progress) return;
  *it = it->withProgress(fraction);
  emit changed();
}

void UploadProvider::removeFileFromUploads(const QString& fileId) {
  removeRows(fileId);
  emit changed();
}

QCoro::Task<bool> UploadProvider::importUrl(QString folderId, QString teamId, QString link) {
  // The prefix marks the id as provisional; the row is found by it again after the service
  // answers.
  const QString temporaryId = QStringLiteral("temp_") + nextTemporaryId();
  addImport({temporaryId, folderId, ImportStatus::initiating, extractFileNameFromUrl(link), link, localNow()});
  logger().info(QStringLiteral("📥 Starting link import: ") + temporaryId);
  bool accepted = false;
  try {
    auto asking = uploadService().importUrl(link, folderId, teamId);
    const QJsonObject answer = co_await asking;
    const QJsonValue data = answer.value(QStringLiteral("data"));
    // A missing or non-boolean "success", or "data" that is not an object, counts as a refusal:
    // the row goes and no exception is raised.
    if (answer.value(QStringLiteral("success")).toBool(false) && data.isObject()) {
      const QJsonObject fields = data.toObject();
      const QJsonValue fileId = fields.value(QStringLiteral("fileId"));
      const QJsonValue name = fields.value(QStringLiteral("name"));
      if (!fileId.isString() || !name.isString()) throw AppException(QStringLiteral("Import answer without fileId or name"));
      // Searched only now because the list may have changed during the await. If the row was
      // removed meanwhile, the placeholder still goes to the library.
      const auto it = std::find_if(activeImports_.begin(), activeImports_.end(),
                                   [&](const ImportData& row) { return row.fileId == temporaryId; });
      if (it != activeImports_.end()) {
        ImportData next = *it;
        next.status = ImportStatus::pending;
        next.fileId = fileId.toString();
        next.fileName = name.toString();
        *it = next;
      }
      const File placeholder = File::fromJson(importPlaceholder(fields, teamId, folderId, localNow()));
      if (library_) library_->addFile(placeholder);
      logger().info(QStringLiteral("✅ Link import accepted: ") + placeholder.id);
      accepted = true;
    } else {
      activeImports_.removeIf([&](const ImportData& row) { return row.fileId == temporaryId; });
      logger().warning(QStringLiteral("⚠️ Link import refused: ") + link);
    }
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("❌ Link import failed: ") + link, QString::fromUtf8(e.what()));
    activeImports_.removeIf([&](const ImportData& row) { return row.fileId == temporaryId; });
  }
  // One notification serves acceptance, refusal and failure, after the rows have been changed.
  emit changed();
  co_return accepted;
}

QJsonObject UploadProvider::importPlaceholder(const QJsonObject& data, const QString& teamId, const QString& folderId,
                                              const QDateTime& now) {
  const QString stamp = IsoDateTime::fromQDateTime(now.toLocalTime()).toIsoString();
  // "recents" stands for no folder, so its parentId becomes null; another folder id is used as it
  // is. The status falls back to "processing" only when the service sent no such key.
  QJsonObject record{
      {QStringLiteral("_id"), data.value(QStringLiteral("fileId"))},
      {QStringLiteral("name"), data.value(QStringLiteral("name"))},
      {QStringLiteral("type"), QStringLiteral("Import")},
      {QStringLiteral("status"), data.contains(QStringLiteral("status")) ? data.value(QStringLiteral("status"))
                                                                        : QJsonValue(QStringLiteral("processing"))},
      {QStringLiteral("teamId"), teamId},
      {QStringLiteral("ownerId"), QString()},
      {QStringLiteral("spaceId"), QStringLiteral("__default")},
      {QStringLiteral("parentId"), folderId == u"recents" ? QJsonValue(QJsonValue::Null) : QJsonValue(folderId)},
      {QStringLiteral("createdAt"), stamp},
      {QStringLiteral("updatedAt"), stamp},
      {QStringLiteral("provider"), QStringLiteral("GCP")},
      {QStringLiteral("owner"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Import")},
                                            {QStringLiteral("picture"), QString()}}},
  };
  // insert replaces an existing key, so the service's values win over the defaults. With fileId
  // "f1" and type "Video", the record has _id "f1", type "Video" and also keeps the key fileId.
  for (auto it = data.begin(); it != data.end(); ++it) record.insert(it.key(), it.value());
  return record;
}

QString UploadProvider::extractFileNameFromUrl(const QString& link) {
  // Strict parsing rejects malformed links instead of repairing them, and those get the general
  // name.
  const QUrl url(link, QUrl::StrictMode);
  if (!url.isValid()) return kImportingMedia;
  const QString host = url.host().toLower();
  if (host.contains(QStringLiteral("youtube.com")) || host.contains(QStringLiteral("youtu.be"))) {
    return QStringLiteral("YouTube Video");
  }
  if (host.contains(QStringLiteral("vimeo.com"))) return QStringLiteral("Vimeo Video");
  // The query is not part of the path, so "/media/talk.mp3" followed by parameters still gives
  // "talk.mp3". A last segment without a dot, as in "/watch", gives the general name.
  const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (segments.isEmpty() || !segments.last().contains(QLatin1Char('.'))) return kImportingMedia;
  // The bound is exclusive: a name of 99 characters is kept, one of 100 is replaced.
  return segments.last().size() < kLongestGuessedName ? segments.last() : kImportingMedia;
}

void UploadProvider::addImport(const ImportData& import) {
  activeImports_.append(import);
  emit changed();
}

// Does not check the order of states, so a status can also move backwards. The service's id
// matches only after importUrl has moved the row to it; before that the row answers to its
// temporary id.
void UploadProvider::updateImportStatus(const QString& fileId, ImportStatus status) {
  const auto it = std::find_if(activeImports_.begin(), activeImports_.end(),
                               [&](const ImportData& import) { return import.fileId == fileId; });
  if (it == activeImports_.end()) return;
  ImportData next = *it;
  next.status = status;
  *it = next;
  logger().info(QStringLiteral("📥 Updated import status: %1 -> %2").arg(fileId, valueName(status)));
  emit changed();
}

// Touches only the list of imports; a placeholder already given to the library stays there.
void UploadProvider::removeImport(const QString& fileId) {
  activeImports_.removeIf([&](const ImportData& import) { return import.fileId == fileId; });
  logger().info(QStringLiteral("✅ Removed import from active list: ") + fileId);
  emit changed();
}

}  // namespace app
