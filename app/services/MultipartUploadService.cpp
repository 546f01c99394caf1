/*
 * Uploads a file in numbered parts to object storage, through sessions that the backend opens and
 * closes. A caller opens a session, sends its parts and then finalizes; the session travels
 * through the calls as an argument, so the caller holds the state between steps. For a file on
 * disk the parts are planned up front and sent in concurrent batches, with the backend as second
 * route for a part that storage refuses. The chunked variant takes each part's bytes from memory
 * and has no second route. Both share the init, finalize and storage PUT requests.
 */
#include "services/MultipartUploadService.h"

#include "services/ApiClient.h"
#include "services/AppException.h"
#include "services/RetryHelper.h"
#include "services/StorageHttpClient.h"
#include "services/models/multipart_upload/MultipartInitResponse.h"
#include "utils/Clock.h"
#include "utils/FileSliceDevice.h"
#include "utils/Logger.h"
#include "utils/PathSegment.h"

#include <QBuffer>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <memory>

namespace app {
namespace {

using namespace std::chrono_literals;

const Logger& logger() {
  static const Logger instance(QStringLiteral("MultipartUploadService"));
  return instance;
}

const QString kBase = QStringLiteral("/files/upload/multipart/");

// A missing or non-object value converts to an empty object, so a body without "data" reads as
// empty fields here rather than raising.
QJsonObject dataOf(const QJsonValue& body) { return body.toObject().value(QStringLiteral("data")).toObject(); }

// The order matters for the log text: a request failure gives its own description, an AppException
// its message, and only other exceptions fall back to what().
QString describe(const std::exception& error) {
  if (const auto* failure = dynamic_cast<const RequestFailure*>(&error)) return failure->describe();
  if (const auto* app = dynamic_cast<const AppException*>(&error)) return app->message();
  return QString::fromUtf8(error.what());
}

// The REST client's answers carry no reason phrase: the status stands for it.
QString statusText(int status) { return QStringLiteral("HTTP %1").arg(status); }

QString partNumbers(const QList<ChunkInfo>& chunks) {
  QStringList numbers;
  for (const ChunkInfo& chunk : chunks) numbers << QString::number(chunk.partNumber);
  return numbers.join(QStringLiteral(", "));
}

// One part's upload within a batch: its result or its failure, and when it failed.
struct BatchOutcome {
  // Once the part's task has ended, either this or the failure is set. The batch relies on that
  // when it reads the chunk without a check.
  std::optional<ChunkInfo> chunk;
  std::exception_ptr failure;
  int failedAs = 0;  // 1 for the batch's first failure, 2 for the next...
};

}  // namespace

const RetryConfig MultipartUploadService::kInitRetry{3, 500ms, 5s, 2.0};
const RetryConfig MultipartUploadService::kChunkRetry{10, 1s, 30s, 2.0};
const RetryConfig MultipartUploadService::kFinalizeRetry{10, 1s, 30s, 2.0};
const RetryConfig MultipartUploadService::kChunkedInitRetry{3, 1s, 30s, 2.0};
const RetryConfig MultipartUploadService::kChunkDataRetry{3, 1s, 30s, 2.0};
const RetryConfig MultipartUploadService::kChunkDataPutRetry{10, 1s, 30s, 1.5};

// A storage client passed in is borrowed and must outlive the service, as must the ApiClient;
// without one the service makes and owns its own. The reference storage_ may point into
// ownStorage_, so ownStorage_ has to be declared first in the class: members are initialised in
// declaration order, whatever the order of this list.
MultipartUploadService::MultipartUploadService(MultipartUploadConfig config, ApiClient& api, StorageHttpClient* storage)
    : config_(config),
      api_(api),
      ownStorage_(storage ? nullptr : std::make_unique<StorageHttpClient>()),
      storage_(storage ? *storage : *ownStorage_) {}

// Defined here, where StorageHttpClient is a complete type, which deleting it through the
// unique_ptr requires.
MultipartUploadService::~MultipartUploadService() = default;

QString MultipartUploadService::formatSize(qint64 bytes) {
  if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
  if (bytes < 1024 * 1024) return QStringLiteral("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', 2);
  if (bytes < 1024LL * 1024 * 1024) return QStringLiteral("%1 MB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 2);
  return QStringLiteral("%1 GB").arg(double(bytes) / (1024.0 * 1024.0 * 1024.0), 0, 'f', 2);
}

// Parts are numbered from 1, lie end to end, and endByte is inclusive. With 12 MiB and parts of 5
// MiB the sizes are 5, 5 and 2 MiB, and part 3 covers bytes 10485760 to 12582911. A total of zero
// gives an empty list. chunkSize must be above zero, since it alone moves the loop forward.
QList<ChunkInfo> MultipartUploadService::calculateChunks(qint64 totalSize, qint64 chunkSize) {
  QList<ChunkInfo> chunks;
  int number = 1;
  for (qint64 start = 0; start < totalSize; start += chunkSize, ++number) {
    ChunkInfo chunk;
    chunk.partNumber = number;
    chunk.startByte = start;
    chunk.size = std::min(chunkSize, totalSize - start);
    chunk.endByte = start + chunk.size - 1;
    chunks.append(chunk);
  }
  return chunks;
}

// Weighs by bytes, not by number of parts. With parts of 5, 5 and 2 MiB, the first uploaded and
// index 1 at fraction 0.5, the result is (5 + 2.5) / 12 = 0.625. An index outside the list adds
// nothing, and the clamp holds the result at 1 when the reporting part is already counted as
// uploaded.
double MultipartUploadService::calculateTotalProgress(const QList<ChunkInfo>& chunks, int index, double fraction) {
  qint64 total = 0;
  qint64 done = 0;
  for (const ChunkInfo& chunk : chunks) {
    total += chunk.size;
    if (chunk.isUploaded) done += chunk.size;
  }
  if (chunks.isEmpty() || total == 0) return 0.0;
  const double reporting = index >= 0 && index < chunks.size() ? double(chunks.at(index).size) * fraction : 0.0;
  return std::clamp((double(done) + reporting) / double(total), 0.0, 1.0);
}

// The ids follow the step in a fixed order: team, folder, file, upload. Each goes through
// pathSegment on its own, before the slashes are added. The "url" and "fallback" requests append
// the part number to this path.
QString MultipartUploadService::sessionPath(const char* step, const MultipartUploadSession& session) const {
  return kBase + QLatin1String(step) + QLatin1Char('/') + pathSegment(session.teamId) + QLatin1Char('/') +
         pathSegment(session.folderId) + QLatin1Char('/') + pathSegment(session.fileId) + QLatin1Char('/') +
         pathSegment(session.uploadId);
}

QCoro::Task<MultipartUploadSession> MultipartUploadService::initializeUpload(QString filePath, QString fileName,
                                                                             QString contentType, QString teamId,
                                                                             QString folderId, QString source) {
  logger().info(QStringLiteral("Initializing multipart upload for ") + fileName);
  const QFileInfo info(filePath);
  // Checked before the request, so a missing path or a directory raises without opening an upload
  // at the backend.
  if (!info.exists() || !info.isFile()) throw AppException(QStringLiteral("File not found: ") + filePath);
  const qint64 totalSize = info.size();
  logger().fine(QStringLiteral("File size: ") + formatSize(totalSize));

  const QString path = kBase + QStringLiteral("init/") + pathSegment(teamId) + QLatin1Char('/') + pathSegment(folderId);
  QJsonObject body{{QStringLiteral("contentType"), contentType}};
  // An empty source is left out of the body here, whereas initializeChunkedUpload sends the field
  // regardless.
  if (!source.isEmpty()) body.insert(QStringLiteral("source"), source);
  auto init = requestInit(path, body, kInitRetry, QStringLiteral("Initialize multipart upload"), statusText);
  const MultipartInitResponse ids = co_await init;
  logger().info(QStringLiteral("Upload initialized - FileId: %1, UploadId: %2").arg(ids.fileId, ids.uploadId));
  logger().info(QStringLiteral("Session Info: TeamId=%1, FolderId=%2, FileId=%3, UploadId=%4")
                    .arg(teamId, folderId, ids.fileId, ids.uploadId));

  MultipartUploadSession session;
  session.fileId = ids.fileId;
  session.uploadId = ids.uploadId;
  session.teamId = teamId;
  session.folderId = folderId;
  session.fileName = fileName;
  session.filePath = filePath;
  session.contentType = contentType;
  session.totalSize = totalSize;
  // Planned from the size read before the request. If the file changes afterwards, uploadChunk
  // refuses a part whose window no longer holds the planned byte count. An empty file gives a
  // session without parts.
  session.chunks = calculateChunks(totalSize, config_.chunkSize);
  session.createdAt = Clock::current().now().toLocalTime();
  logger().fine(QStringLiteral("📦 Split into %1 chunks").arg(session.chunks.size()));
  co_return session;
}

// Sends the parts not yet uploaded and returns the whole list in its given order, with the new
// results filled in. A batch starts only after the one before it has ended: 7 pending parts with a
// limit of 3 go as 3, 3 and 1. A failure raises instead of returning a list, after the rest of its
// batch has ended.
QCoro::Task<QList<ChunkInfo>> MultipartUploadService::uploadChunksParallel(QList<ChunkInfo> chunks, Progress onProgress,
                                                                           MultipartUploadSession session) {
  QList<ChunkInfo> pending;
  for (const ChunkInfo& chunk : chunks) {
    if (!chunk.isUploaded) pending.append(chunk);
  }
  if (pending.isEmpty()) {
    logger().info(QStringLiteral("All chunks already uploaded"));
    co_return chunks;
  }
  logger().info(QStringLiteral("Uploading %1 chunks in parallel (max %2 concurrent)")
                    .arg(pending.size())
                    .arg(config_.maxConcurrent));

  // Shared with the progress callbacks, which read the finished parts from it. It changes only
  // when a whole batch has succeeded, so a report counts the finished batches plus the reporting
  // part's own bytes, without those of its siblings in flight.
  auto working = std::make_shared<QList<ChunkInfo>>(chunks);
  // A limit of zero or less counts as 1; otherwise the loop's position would not move forward.
  const int step = std::max(1, config_.maxConcurrent);
  for (qsizetype from = 0; from < pending.size(); from += step) {
    const QList<ChunkInfo> batch = pending.mid(from, step);
    // Sized before the parts start, so each task writes to a slot of its own and the vector does
    // not move its elements under them.
    auto outcomes = std::make_shared<std::vector<BatchOutcome>>(batch.size());
    auto failures = std::make_shared<int>(0);
    std::vector<QCoro::Task<>> running;
    for (qsizetype i = 0; i < batch.size(); ++i) {
      const ChunkInfo chunk = batch.at(i);
      // The progress sum needs the position in the full list, not in the batch. If part 1 of 4 was
      // uploaded earlier, the first pending part is number 2, at index 1 of the full list but 0 of
      // the batch.
      const int index = int(std::find_if(working->cbegin(), working->cend(),
                                         [&](const ChunkInfo& c) { return c.partNumber == chunk.partNumber; }) -
                            working->cbegin());
      std::function<void(double)> partProgress;
      if (onProgress) {
        partProgress = [onProgress, working, index](double fraction) {
          onProgress(calculateTotalProgress(*working, index, fraction));
        };
      }
      // Eager: each part starts here, so the batch's parts run together.
      running.push_back([](MultipartUploadService* self, ChunkInfo part, std::function<void(double)> progress,
                           MultipartUploadSession s, std::shared_ptr<std::vector<BatchOutcome>> out,
                           std::shared_ptr<int> failed, size_t slot) -> QCoro::Task<> {
        // The lambda captures nothing and takes what it needs as parameters, which are kept in the
        // coroutine's frame. Captures would die with the temporary lambda at the end of the
        // statement, while the part may still be in flight. A failure is stored rather than
        // raised, so one bad part does not stop the loop below from awaiting the others.
        try {
          auto upload = self->uploadChunk(part, progress, s);
          (*out)[slot].chunk = co_await upload;
        } catch (...) {
          (*out)[slot].failure = std::current_exception();
          (*out)[slot].failedAs = ++*failed;
        }
      }(this, chunk, partProgress, session, outcomes, failures, size_t(i)));
    }
    // Waits for the whole batch before judging it, so no part of it is still running when an error
    // leaves this method.
    for (QCoro::Task<>& task : running) co_await task;

    // Picks the failure that came first in time, not the one with the lowest part number. If part
    // 3 fails and then part 1, their failedAs values are 1 and 2, and part 3's error is raised.
    const BatchOutcome* first = nullptr;
    for (const BatchOutcome& outcome : *outcomes) {
      if (outcome.failure && (!first || outcome.failedAs < first->failedAs)) first = &outcome;
    }
    if (first) std::rethrow_exception(first->failure);
    // Reached only when no part failed, so each outcome holds a chunk. The results are matched by
    // part number because the batch may skip over parts that were uploaded earlier.
    for (const BatchOutcome& outcome : *outcomes) {
      for (ChunkInfo& slot : *working) {
        if (slot.partNumber == outcome.chunk->partNumber) slot = *outcome.chunk;
      }
    }
  }
  co_return *working;
}

// Serves both kinds of session. A status other than 200 becomes an exception inside the attempt,
// which is how the retry helper learns of it. describeStatus shapes only the error text: "HTTP
// 503" for a file upload, "503" for a chunked one.
QCoro::Task<MultipartInitResponse> MultipartUploadService::requestInit(QString path, QJsonObject body,
                                                                      RetryConfig retry, QString operationName,
                                                                      std::function<QString(int)> describeStatus) {
  ApiClient& api = api_;
  auto init = RetryHelper::withRetry<MultipartInitResponse>(
      [&api, path, body, describeStatus]() -> QCoro::Task<MultipartInitResponse> {
        auto request = api.put(path, body);
        const ApiResponse answer = co_await request;
        if (answer.statusCode != 200) {
          throw AppException(QStringLiteral("Failed to initialize upload: ") + describeStatus(answer.statusCode));
        }
        co_return MultipartInitResponse::fromJson(dataOf(answer.data));
      },
      retry, operationName);
  co_return co_await init;
}

// Serves both finalize methods under the same retry settings. Unlike requestInit it returns the
// whole answer object rather than its "data" member, so callers have to unwrap it themselves.
QCoro::Task<QJsonObject> MultipartUploadService::requestFinalize(QString path, QJsonObject body,
                                                                 QString operationName) {
  ApiClient& api = api_;
  auto attempts = RetryHelper::withRetry<QJsonObject>(
      [&api, path, body]() -> QCoro::Task<QJsonObject> {
        auto request = api.put(path, body);
        const ApiResponse response = co_await request;
        if (response.statusCode != 200) {
          throw AppException(QStringLiteral("Failed to finalize upload: ") + statusText(response.statusCode));
        }
        co_return response.data.toObject();
      },
      kFinalizeRetry, operationName);
  co_return co_await attempts;
}

// Adds no retry of its own, and both callers ask before their retry loops, so a refusal here
// raises before any of the part's bytes are sent. The session is a reference held across the
// await; the callers keep their own copy alive until the task ends.
QCoro::Task<QString> MultipartUploadService::getUploadUrl(int partNumber, const MultipartUploadSession& session) {
  const QString path = sessionPath("url", session) + QLatin1Char('/') + QString::number(partNumber);
  auto request = api_.put(path, QJsonObject{{QStringLiteral("contentType"), session.contentType}});
  const ApiResponse answer = co_await request;
  if (answer.statusCode != 200) throw AppException(QStringLiteral("Failed to get upload URL: ") + statusText(answer.statusCode));
  co_return dataOf(answer.data).value(QStringLiteral("uploadUrl")).toString();
}

// Takes one part of a file on disk through three steps: ask for its URL, check that the file still
// holds the bytes, then send with retries. The URL is fetched once and reused by each attempt. The
// result is a copy of the chunk carrying its ETag; the argument stays unmarked.
QCoro::Task<ChunkInfo> MultipartUploadService::uploadChunk(ChunkInfo chunk, std::function<void(double)> onProgress,
                                                           MultipartUploadSession session) {
  logger().fine(QStringLiteral("Uploading chunk %1/%2 (%3-%4, %5 bytes)")
                    .arg(chunk.partNumber)
                    .arg(session.totalChunks())
                    .arg(chunk.startByte)
                    .arg(chunk.endByte)
                    .arg(chunk.size));
  auto urlRequest = getUploadUrl(chunk.partNumber, session);
  const QString uploadUrl = co_await urlRequest;

  // The part is streamed from disk; here only its presence is checked.
  const qint64 count = FileSliceDevice(session.filePath, chunk.startByte, chunk.size).available();
  // Stands outside the retry loop, so a file cut short since planning raises at once instead of
  // being tried again. A part planned at 5242880 bytes whose window holds 1000 is refused with
  // both numbers in the message.
  if (count != chunk.size) {
    logger().severe(QStringLiteral("❌ Chunk size mismatch! Expected: %1, Got: %2").arg(chunk.size).arg(count));
    throw AppException(QStringLiteral("Chunk %1 size mismatch: expected %2 bytes, got %3 bytes")
                           .arg(chunk.partNumber)
                           .arg(chunk.size)
                           .arg(count));
  }
  logger().fine(QStringLiteral("Chunk %1 data read successfully: %2 bytes").arg(chunk.partNumber).arg(count));

  auto attempts = RetryHelper::withRetry<QString>(
      [this, chunk, session, uploadUrl, onProgress]() -> QCoro::Task<QString> {
        // One attempt can send the part twice, first to storage and then to the backend. A storage
        // error is logged and goes no further, so isRetryablePart judges the backend's error. The
        // next attempt begins with storage again.
        try {
          auto put = uploadToS3(chunk, session, uploadUrl, onProgress);
          const QString tag = co_await put;
          co_return tag;
        } catch (const std::exception& e) {
          logger().warning(QStringLiteral("S3 upload failed for chunk %1, trying fallback").arg(chunk.partNumber),
                           describe(e));
        }
        auto fallback = uploadToBackend(chunk, session, onProgress);
        const QString tag = co_await fallback;
        co_return tag;
      },
      kChunkRetry, QStringLiteral("Upload chunk %1").arg(chunk.partNumber), &RequestFailure::isRetryablePart);
  const QString etag = co_await attempts;
  logger().fine(QStringLiteral("Chunk %1 uploaded successfully with ETag: %2").arg(chunk.partNumber).arg(etag));
  co_return chunk.copyWith(etag);
}

QCoro::Task<QString> MultipartUploadService::uploadToS3(const ChunkInfo& chunk, const MultipartUploadSession& session,
                                                        QString uploadUrl, std::function<void(double)> onProgress) {
  // The part streams from its window of the file rather than from a 5 MiB
  // buffer per part: first touches of fresh buffers cost more CPU than the send.
  FileSliceDevice slice(session.filePath, chunk.startByte, chunk.size);
  // The device belongs to this call, so a retry opens a new one and reads the part from its first
  // byte. It lives in the coroutine's frame, and awaiting putPart here keeps it alive until the
  // send has ended.
  if (!slice.open(QIODevice::ReadOnly)) throw AppException(QStringLiteral("Cannot read ") + session.filePath);
  auto put = putPart(&slice, std::move(uploadUrl), std::move(onProgress));
  co_return co_await put;
}

// Sends one part and returns its ETag without the quotation marks. The body is borrowed: it must
// be open for reading and outlive the task. Success takes a 200 with a single, non-empty ETag;
// anything else raises, because finalizeUpload accepts no part without a tag.
QCoro::Task<QString> MultipartUploadService::putPart(QIODevice* body, QString uploadUrl,
                                                     std::function<void(double)> onProgress) {
  StorageHttpClient::Progress progress;
  if (onProgress) progress = [onProgress](qint64 sent, qint64 total) { onProgress(double(sent) / double(total)); };
  // The length comes from the device, so its size() has to be that of the part and not of the
  // whole file.
  auto put = storage_.send("PUT", QUrl(uploadUrl), {{"Content-Length", QByteArray::number(body->size())}}, body,
                           progress, 400);
  const StorageHttpClient::Answer answer = co_await put;
  if (answer.statusCode == 200) {
    const QList<QByteArray> tags = answer.headerValues("etag");
    if (tags.size() > 1) throw AppException(QStringLiteral("Multiple ETag values received from S3 upload"));
    const QString tag = tags.isEmpty() ? QString() : QString::fromUtf8(tags.first()).remove(QLatin1Char('"'));
    if (!tag.isEmpty()) co_return tag;
    QStringList shown;
    for (const auto& [name, value] : answer.headers) shown << QString::fromUtf8(name + ": " + value);
    logger().severe(QStringLiteral("❌ No ETag received from S3 upload response"));
    logger().severe(QStringLiteral("❌ Response headers: ") + shown.join(QStringLiteral(", ")));
    logger().severe(QStringLiteral("❌ Response status: %1").arg(answer.statusCode));
    throw AppException(QStringLiteral("No ETag received from S3 upload"));
  }
  logger().severe(QStringLiteral("❌ S3 upload failed: %1").arg(answer.statusCode));
  logger().severe(QStringLiteral("❌ Response body: ") + QString::fromUtf8(answer.body));
  throw AppException(QStringLiteral("S3 upload failed: %1").arg(answer.statusCode));
}

// The second route for a part: the same window of the file, posted as a form to the backend
// instead of PUT to storage.
QCoro::Task<QString> MultipartUploadService::uploadToBackend(const ChunkInfo& chunk,
                                                             const MultipartUploadSession& session,
                                                             std::function<void(double)> onProgress) {
  auto* body = new FileSliceDevice(session.filePath, chunk.startByte, chunk.size);
  std::unique_ptr<QHttpMultiPart> form(new QHttpMultiPart(QHttpMultiPart::FormDataType));
  // QHttpPart does not take ownership of its body device, so the form is made its parent and
  // deletes it. The form stays in this frame until the answer is in, since the request reads from
  // both while it runs.
  body->setParent(form.get());
  if (!body->open(QIODevice::ReadOnly)) throw AppException(QStringLiteral("Cannot read ") + session.filePath);
  QHttpPart part;
  const QString fileName = session.fileName + QStringLiteral(".part") + QString::number(chunk.partNumber);
  part.setHeader(QNetworkRequest::ContentDispositionHeader,
                 QStringLiteral("form-data; name=\"chunk\"; filename=\"%1\"").arg(fileName));
  part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
  part.setBodyDevice(body);
  form->append(part);

  QMap<QByteArray, QByteArray> headers;
  // The request goes through the storage client rather than the REST client, so the token and the
  // base URL are added by hand. Without a token the header is left out.
  if (api_.token()) headers.insert("Authorization", "Bearer " + api_.token()->toUtf8());
  const QUrl url(api_.httpClient().baseUrl() + sessionPath("fallback", session) + QLatin1Char('/') +
                 QString::number(chunk.partNumber));
  StorageHttpClient::Progress progress;
  if (onProgress) progress = [onProgress](qint64 sent, qint64 total) { onProgress(double(sent) / double(total)); };
  auto post = storage_.sendForm(url, headers, form.get(), progress, 300);
  const StorageHttpClient::Answer answer = co_await post;
  if (answer.statusCode != 200) throw AppException(QStringLiteral("Backend upload failed: ") + answer.statusMessage);
  const QJsonValue tag = dataOf(answer.toApiResponse().data).value(QStringLiteral("etag"));
  // An answer without a string ETag still counts as success: part 7 then gets "fallback-7", since
  // finalizeUpload would refuse a part with no tag.
  co_return tag.isString() ? tag.toString() : QStringLiteral("fallback-%1").arg(chunk.partNumber);
}

// A name that is set wins over the session's file name, even when it is empty. finalizeUpload
// passes one; finalizeChunkedUpload does not, so there the session's own name is sent.
QJsonObject MultipartUploadService::buildFinalizeFilePayload(const MultipartUploadSession& session,
                                                             const std::optional<QString>& name) {
  return {{QStringLiteral("contentType"), session.contentType},
          {QStringLiteral("name"), name.value_or(session.fileName)},
          {QStringLiteral("description"), QString()},
          {QStringLiteral("notes"), QJsonArray()}};
}

// The session passed in must carry the chunk list that uploadChunksParallel returned, not the one
// planned at the start: each part needs both its uploaded mark and a tag. These checks come before
// the wait and the request, so an incomplete upload raises without reaching the backend.
QCoro::Task<QJsonObject> MultipartUploadService::finalizeUpload(MultipartUploadSession session, QString fileName) {
  logger().info(QStringLiteral("🏁 Finalizing upload for ") + session.fileName);
  QList<ChunkInfo> missing;
  QList<ChunkInfo> untagged;
  // Both lists are completed before anything is raised, so the log names all parts concerned. A
  // part may be in both; missing parts are reported first. With parts 2 and 5 not uploaded, the
  // log shows "2, 5" and the error says 2 chunks.
  for (const ChunkInfo& chunk : session.chunks) {
    if (!chunk.isUploaded) missing.append(chunk);
    if (!chunk.etag || chunk.etag->isEmpty()) untagged.append(chunk);
  }
  if (!missing.isEmpty()) {
    logger().severe(QStringLiteral("❌ Missing chunks for finalization: ") + partNumbers(missing));
    throw AppException(QStringLiteral("Cannot finalize: %1 chunks not uploaded").arg(missing.size()));
  }
  if (!untagged.isEmpty()) {
    logger().severe(QStringLiteral("❌ Chunks missing ETags: ") + partNumbers(untagged));
    throw AppException(QStringLiteral("Cannot finalize: %1 chunks missing ETags").arg(untagged.size()));
  }
  logger().fine(QStringLiteral("⏳ Waiting 500ms for S3 to process all parts before finalization"));
  // The wait happens once, ahead of the first attempt; retries of the request do not repeat it.
  auto settle = Clock::current().sleep(kFinalizeSettle);
  co_await settle;

  const QString path = sessionPath("finalize", session);
  // The body describes only the file. The part numbers and ETags checked above are not sent with
  // it.
  const QJsonObject body{{QStringLiteral("file"), buildFinalizeFilePayload(session, fileName)}};
  auto attempts = requestFinalize(path, body, QStringLiteral("Finalize multipart upload"));
  const QJsonObject answer = co_await attempts;
  logger().info(QStringLiteral("Upload finalized successfully"));
  co_return answer;
}

// Best effort: a standard exception is logged and goes no further, so a caller that aborts while
// handling another error keeps that first error.
QCoro::Task<> MultipartUploadService::abortMultipartUpload(MultipartUploadSession session) {
  logger().info(QStringLiteral("Aborting multipart upload for ") + session.fileName);
  try {
    auto request = api_.deleteResource(sessionPath("abort", session));
    co_await request;
    logger().info(QStringLiteral("Multipart upload aborted successfully"));
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Failed to abort multipart upload: ") + describe(e));
  }
}

// Needs the file, folder and team ids but no upload id, so it can be called without the session.
// Unlike the abort it raises again after logging, which leaves the caller to decide what a failed
// pulse means.
QCoro::Task<> MultipartUploadService::pulseMultipartUpload(QString fileId, QString folderId, QString teamId) {
  logger().fine(QStringLiteral("Sending pulse for multipart upload: ") + fileId);
  try {
    const QString path = kBase + QStringLiteral("pulse/") + pathSegment(teamId) + QLatin1Char('/') +
                         pathSegment(folderId) + QLatin1Char('/') + pathSegment(fileId);
    auto request = api_.post(path);
    co_await request;
    logger().fine(QStringLiteral("Pulse sent successfully for ") + fileId);
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Failed to send pulse for %1: %2").arg(fileId, describe(e)));
    throw;
  }
}

// Opens a session for data whose total size is not known yet. It therefore has no file path, total
// size or chunk list, and goes with uploadChunkData and finalizeChunkedUpload; uploadChunk reads
// from the session's file and cannot serve it.
QCoro::Task<MultipartUploadSession> MultipartUploadService::initializeChunkedUpload(QString contentType, QString fileName,
                                                                                    QString folderId, QString source,
                                                                                    QString teamId) {
  logger().info(QStringLiteral("Initializing chunked multipart upload for ") + fileName);
  const QString path = kBase + QStringLiteral("init/") + pathSegment(teamId) + QLatin1Char('/') + pathSegment(folderId);
  const QJsonObject body{{QStringLiteral("contentType"), contentType}, {QStringLiteral("source"), source}};
  // This variant names the bare status.
  auto init = requestInit(path, body, kChunkedInitRetry, QStringLiteral("Initialize chunked multipart upload"),
                          [](int status) { return QString::number(status); });
  const MultipartInitResponse ids = co_await init;
  logger().info(QStringLiteral("✅ Upload initialized - fileId: ") + ids.fileId);

  MultipartUploadSession session;
  session.fileId = ids.fileId;
  session.uploadId = ids.uploadId;
  session.teamId = teamId;
  session.folderId = folderId;
  session.fileName = fileName;
  session.contentType = contentType;
  session.createdAt = Clock::current().now().toLocalTime();
  co_return session;
}

// Sends one part straight from memory. It reports no progress and does not turn to the backend
// when storage fails. The session is only read, so the caller has to keep the returned chunk if it
// needs the tag.
QCoro::Task<ChunkInfo> MultipartUploadService::uploadChunkData(QByteArray bytes, int partNumber,
                                                               MultipartUploadSession session) {
  logger().fine(QStringLiteral("Uploading chunk data part #%1, size: %2 bytes").arg(partNumber).arg(bytes.size()));
  ChunkInfo part;
  part.partNumber = partNumber;
  part.size = bytes.size();
  part.startByte = qint64(partNumber - 1) * part.size;
  part.endByte = qint64(partNumber) * part.size - 1;
  auto urlRequest = getUploadUrl(partNumber, session);
  const QString uploadUrl = co_await urlRequest;

  // Two retry loops are nested: each attempt of the outer one runs the inner loop anew, and only
  // an error that the inner loop gives up on reaches the outer. All of these sends use the one URL
  // fetched above.
  auto outer = RetryHelper::withRetry<QString>(
      [this, partNumber, bytes, uploadUrl]() -> QCoro::Task<QString> {
        auto inner = RetryHelper::withRetry<QString>(
            [this, partNumber, bytes, uploadUrl]() -> QCoro::Task<QString> {
              try {
                // QBuffer needs a non-const array, while the captured one is const here. The copy
                // shares the same bytes rather than duplicating them, and a new buffer per attempt
                // starts each resend at the first byte.
                QByteArray shared = bytes;
                QBuffer body(&shared);
                body.open(QIODevice::ReadOnly);
                auto put = putPart(&body, uploadUrl, {});
                co_return co_await put;
              } catch (const std::exception& e) {
                logger().warning(QStringLiteral("S3 upload failed for chunk %1, error: %2").arg(partNumber).arg(describe(e)));
                // Raised again after the log entry, because the inner retry acts only on an
                // exception that leaves the attempt.
                throw;
              }
            },
            kChunkDataPutRetry, QStringLiteral("Upload chunk %1").arg(partNumber));
        co_return co_await inner;
      },
      kChunkDataRetry, QStringLiteral("Upload chunk data part #%1").arg(partNumber));
  const QString etag = co_await outer;
  logger().fine(QStringLiteral("✅ Chunk %1 uploaded successfully (%2 bytes), ETag: %3").arg(partNumber).arg(part.size).arg(etag));
  co_return part.copyWith(etag);
}

// Makes no check of the parts, as the session holds no list of them. The caller must have awaited
// each uploadChunkData with success before calling this.
QCoro::Task<QJsonObject> MultipartUploadService::finalizeChunkedUpload(MultipartUploadSession session) {
  logger().info(QStringLiteral("Finalizing chunked upload for ") + session.fileName);
  logger().fine(QStringLiteral("Waiting 500ms for S3 to process all parts before finalization"));
  auto settle = Clock::current().sleep(kFinalizeSettle);
  co_await settle;
  const QString path = sessionPath("finalize", session);
  const QJsonObject body{{QStringLiteral("file"), buildFinalizeFilePayload(session)}};
  auto attempts = requestFinalize(path, body, QStringLiteral("Finalize chunked multipart upload"));
  const QJsonObject answer = co_await attempts;
  logger().info(QStringLiteral("Chunked upload finalized successfully"));
  co_return answer;
}

}  // namespace app
