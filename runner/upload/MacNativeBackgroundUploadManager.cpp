/*
 * Uploads recordings part by part to presigned URLs, keeps a part in a file until its upload is on
 * record, and finalises the service's upload once parts 1..N are in. Operations are queued to a
 * worker thread, which owns the transfers, link waits and completions; the timers live on the main
 * thread and post back to the worker. The session map is shared under sessionsMutex_, and
 * mutateSession() both changes and saves a record. A part goes from file to URL to transfer, and
 * the result leads to success, a counted retry, a wait for the link or the end of the session.
 */
#include "runner/upload/MacNativeBackgroundUploadManager.h"

#include "runner/support/RunnerLog.h"
#include "runner/upload/MacBackgroundUploadError.h"
#include "runner/upload/MacNativeApiClient.h"
#include "runner/upload/MacNativeUploadSessionStorage.h"
#include "runner/upload/UploadNotificationCenter.h"

#include "runner/upload/PartTransfer.h"
#include "timing/Clock.h"

#include "protocols/http/HttpRoute.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInformation>
#include <QStandardPaths>
#include <QThread>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <algorithm>

namespace runner {
namespace {

// For log lines only: lookups and part file names use the whole id.
QString shortId(const QString& sessionId) { return sessionId.left(8); }

UploadFailure failure(const MacBackgroundUploadError& error) { return UploadFailure{error.description()}; }

// Stays 0 while the expected count is unknown, so a recording still running shows no progress, and
// a count of 0 is not divided by. With 3 of 4 parts uploaded it gives 0.75.
double progressOf(const MacNativeUploadSession& session) {
  const qint64 expected = session.totalPartsExpected.value_or(0);
  return expected >= 1 ? double(session.uploadedParts.size()) / double(expected) : 0.0;
}

// How long the shutdown waits for service calls that are still running.
constexpr int kShutdownGraceMs = 5000;

// Asking Qt for a backend loads and probes every network-information plugin:
// only ask when one is installed at all.
bool hasNetworkInformationBackend() {
  // Qt keeps plugins of one type in a subfolder of that name under a library path, so a single
  // file in such a folder is enough for a yes.
  for (const QString& path : QCoreApplication::libraryPaths()) {
    if (!QDir(path + QStringLiteral("/networkinformation")).isEmpty(QDir::Files)) return true;
  }
  return false;
}

}  // namespace

// Counts a coroutine of the worker, so that the shutdown can wait for it.
class MacNativeBackgroundUploadManager::Operation {
 public:
  // As a local of a coroutine it lives in the frame across every co_await and goes on any
  // co_return. The last one to go during the shutdown ends the worker's event loop through
  // operationEnded().
  explicit Operation(MacNativeBackgroundUploadManager& manager) : manager_(manager) { ++manager_.runningOperations_; }
  ~Operation() { manager_.operationEnded(); }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

 private:
  MacNativeBackgroundUploadManager& manager_;
};

// Prepares the part folder and the worker. With a start put off, calls already posted to the
// worker wait in its queue until start() is called.
MacNativeBackgroundUploadManager::MacNativeBackgroundUploadManager(MacNativeApiClient& apiClient,
                                                                   MacNativeUploadSessionStorage& sessionStorage,
                                                                   UploadNotificationCenter& notifications,
                                                                   QString tempChunkDirectory,
                                                                   WorkerStart workerStart)
    : apiClient_(apiClient),
      sessionStorage_(sessionStorage),
      notifications_(notifications),
      logger_(std::make_unique<UnifiedLogger>(QString::fromLatin1(kRunnerLogSubsystem),
                                              QStringLiteral("MacNativeBackgroundUploadManager"))),
      worker_(std::make_unique<QThread>()),
      workerContext_(std::make_unique<QObject>()) {
  // An empty argument asks for the default folder under the app's data. If that location is
  // unknown too, the path stays empty, and runUploadChunk() then refuses a part instead of writing
  // it to some relative path.
  if (tempChunkDirectory.isEmpty()) {
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (appData.isEmpty()) {
      logger_->error(QStringLiteral("Failed to get Application Support directory for temp directory"));
    } else {
      tempChunkDirectory = QDir(appData).filePath(QString::fromLatin1(kTempChunkDirectoryName));
    }
  }
  tempChunkDirectory_ = tempChunkDirectory;
  if (!tempChunkDirectory_.isEmpty()) {
    if (QDir().mkpath(tempChunkDirectory_)) {
      logger_->debug(QStringLiteral("Temp chunk directory created: %1").arg(tempChunkDirectory_));
      // Parts a writer was still filling when the last run ended were never handed over.
      const QDir folder(tempChunkDirectory_);
      for (const QString& name : folder.entryList({QStringLiteral("filling_*.part")}, QDir::Files)) {
        QFile::remove(folder.filePath(name));
      }
    } else {
      logger_->error(QStringLiteral("Failed to create temp chunk directory: %1").arg(tempChunkDirectory_));
    }
  }
  worker_->setObjectName(QStringLiteral("io.vantrel.macos.upload"));
  // Calls queued to this object run on the thread it lives in, which is what makes onWorker()
  // reach the worker. The move is done here, while the object still belongs to the constructing
  // thread.
  workerContext_->moveToThread(worker_.get());
  if (workerStart == WorkerStart::atOnce) start();
}

void MacNativeBackgroundUploadManager::start() {
  // A second call changes nothing, and a worker whose event loop the shutdown has ended is not
  // started again.
  if (worker_->isRunning() || worker_->isFinished()) return;
  worker_->start();
  logger_->info(QStringLiteral("Background upload worker started"));
}

// Where the desktop says when the network is back, the waits for it end then
// (else by their timers). Loading its backend costs some 40 ms of the main
// thread, so it waits for the first upload that waits for the link.
void MacNativeBackgroundUploadManager::watchReachability() {
  if (reachabilityWatched_) return;
  // Set before the backend is tried, so that a failed load is not repeated for every later wait.
  // The retries then depend on their timers alone.
  reachabilityWatched_ = true;
  if (!hasNetworkInformationBackend() ||
      !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
    return;
  }
  connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
          [this](QNetworkInformation::Reachability reachability) {
            // The other reachability states are ignored: a wait already running simply goes on
            // until its timer fires.
            if (reachability == QNetworkInformation::Reachability::Online) retryWaitingUploads();
          });
}

// Posts the shutdown behind the calls already queued, then blocks until the worker's event loop
// has ended. The context object goes last, when no thread can run work on it any more. If the
// worker was never started, wait() returns at once.
MacNativeBackgroundUploadManager::~MacNativeBackgroundUploadManager() {
  onWorker([this] { beginShutdown(); });
  worker_->wait();
  workerContext_.reset();
}

// Session AB12 and part 3 give AB12_part3.chunk. Writing, sending again and cleaning up all
// rebuild the name from id and number, also after a restart, so a changed format would lose track
// of the files earlier runs left.
QString MacNativeBackgroundUploadManager::partFilePath(const QString& sessionId, qint64 partNumber) const {
  return QDir(tempChunkDirectory_).filePath(sessionId + QStringLiteral("_part") + QString::number(partNumber) +
                                            QStringLiteral(".chunk"));
}

// ---- Operations (any thread) ----

void MacNativeBackgroundUploadManager::startSession(StartRequest request, StartCompletion completion) {
  // The closure is gone once it has run, while the coroutine it starts may still be suspended. So
  // the coroutine takes its arguments by value, and the closure is mutable to move them over.
  onWorker([this, request = std::move(request), completion = std::move(completion)]() mutable {
    runStartSession(std::move(request), std::move(completion));
  });
}

// Bytes and completion are moved through the queue. The completion is called on the worker thread,
// so a caller with thread-bound state has to hop back itself.
void MacNativeBackgroundUploadManager::uploadChunk(QByteArray data, qint64 partNumber,
                                                   std::optional<QString> sessionId, UploadCompletion completion) {
  onWorker([this, data = std::move(data), partNumber, sessionId = std::move(sessionId),
            completion = std::move(completion)]() mutable {
    runUploadChunk(std::move(data), partNumber, std::move(sessionId), std::move(completion));
  });
}

// The manager takes over the file at this path: it is renamed to the part file, or removed when
// the part is refused. The caller must not use it after this call.
void MacNativeBackgroundUploadManager::uploadChunkFile(QString path, qint64 partNumber,
                                                       std::optional<QString> sessionId, UploadCompletion completion) {
  onWorker([this, path = std::move(path), partNumber, sessionId = std::move(sessionId),
            completion = std::move(completion)]() mutable {
    runUploadChunk(std::move(path), partNumber, std::move(sessionId), std::move(completion));
  });
}

void MacNativeBackgroundUploadManager::markRecordingComplete(qint64 totalParts, std::optional<QString> sessionId,
                                                             UploadCompletion completion) {
  // Never another recording's session: finalising it early would cut its upload short.
  if (!sessionId || !getSessionContext(*sessionId)) {
    // This refusal is answered on the caller's thread before the method returns, unlike the later
    // outcomes, which come from the worker.
    if (completion) completion(endedSessionFailure(sessionId));
    return;
  }
  onWorker([this, totalParts, id = *sessionId, completion = std::move(completion)]() mutable {
    runMarkRecordingComplete(totalParts, id, std::move(completion));
  });
}

// Without an id this stops every session in memory, so a caller that means one session has to name
// it.
void MacNativeBackgroundUploadManager::stopSession(bool abort, std::optional<QString> sessionId) {
  onWorker([this, abort, sessionId = std::move(sessionId)] { runStopSession(abort, sessionId); });
}

void MacNativeBackgroundUploadManager::abortCurrentUpload() {
  std::optional<QString> current;
  {
    std::lock_guard lock(sessionsMutex_);
    // currentSessionId_ keeps its value after its session has ended, so being in the map and in an
    // active state is what decides whether there is something to abort.
    if (currentSessionId_) {
      const auto it = sessions_.constFind(*currentSessionId_);
      if (it != sessions_.cend() && isActive(it->session.state)) current = currentSessionId_;
    }
  }
  // The early return matters: stopSession() with an empty id would abort all sessions in memory,
  // not none.
  if (!current) {
    logger_->info(QStringLiteral("No current upload to abort"));
    return;
  }
  stopSession(true, current);
}

// Returns a copy made under the lock. It can be read without the lock but does not follow later
// changes.
std::optional<MacNativeUploadSession> MacNativeBackgroundUploadManager::getSession(const QString& sessionId) const {
  std::lock_guard lock(sessionsMutex_);
  const auto it = sessions_.constFind(sessionId);
  if (it == sessions_.cend()) return std::nullopt;
  return it->session;
}

std::optional<MacNativeUploadSession> MacNativeBackgroundUploadManager::activeSession() const {
  std::lock_guard lock(sessionsMutex_);
  // Points into the map, so it is valid only while the lock is held; the session is copied before
  // the lock goes.
  const SessionContext* newest = nullptr;
  for (const SessionContext& context : sessions_) {
    if (!isActive(context.session.state)) continue;
    // Sessions made in the same instant: the one that entered memory last.
    if (!newest || context.session.createdAt > newest->session.createdAt ||
        (context.session.createdAt == newest->session.createdAt && context.order > newest->order)) {
      newest = &context;
    }
  }
  if (!newest) return std::nullopt;
  return newest->session;
}

// An unknown id and a missing active session both give 0.0, so the answer does not tell "no
// progress" from "no session".
double MacNativeBackgroundUploadManager::getCurrentProgress(const std::optional<QString>& sessionId) const {
  const std::optional<MacNativeUploadSession> session = sessionId ? getSession(*sessionId) : activeSession();
  return session ? progressOf(*session) : 0.0;
}

// Sorts the stored unfinished sessions into two groups. Those still recording when the process
// ended are marked failed and either kept for recovery or aborted; the others have their parts on
// disk and go to resumeSession().
void MacNativeBackgroundUploadManager::resumeIncompleteSessions() {
  const auto held = [this](const MacNativeUploadSession& record) {
    if (!getSession(record.id)) return false;
    logger_->info(QStringLiteral("Session %1 already active, skipping resume").arg(shortId(record.id)));
    return true;
  };
  QList<MacNativeUploadSession> records = sessionStorage_.getActiveSessions();
  records.removeIf(held);
  if (!records.isEmpty()) {
    // The store lags memory: a session this run ended a moment ago may still
    // read as unfinished. Its last save was asked for before it left memory,
    // so once the writes asked for so far are on disk the store tells.
    QSet<QString> notHeld;
    // Notes which records were absent from memory at the first reading. A session that starts
    // while the writes are waited for is not in this set, so the second reading cannot take it for
    // a leftover.
    for (const MacNativeUploadSession& record : std::as_const(records)) notHeld.insert(record.id);
    sessionStorage_.waitForPendingWrites();
    records = sessionStorage_.getActiveSessions();
    // A record stays only if it was absent at the first reading and is still absent now.
    records.removeIf([&](const MacNativeUploadSession& record) { return !notHeld.contains(record.id) || held(record); });
  }
  QList<MacNativeUploadSession> resumable;
  for (MacNativeUploadSession& record : records) {
    if (record.state != MacUploadSessionState::active) {
      resumable.append(std::move(record));
      continue;
    }
    // Its recording ended with the process: no last part will ever come from
    // it. The file rebuilt from its backup may finish the service's upload;
    // without a backup the upload and its parts go.
    record.state = MacUploadSessionState::failed;
    // Without a keepInterrupted_ callback no upload is kept, and the record goes the way of the
    // aborted ones.
    const bool kept = keepInterrupted_ && keepInterrupted_(record.fileId);
    // The first text is also a marker: runFinishInterrupted() finds a kept upload by the state
    // failed together with exactly this lastError. Changing it would orphan the uploads kept by
    // earlier runs.
    record.lastError = kept ? QString::fromLatin1(kKeptForRecovery)
                            : QStringLiteral("Recording interrupted by app termination");
    sessionStorage_.saveSession(record);
    logger_->info(QStringLiteral("Session %1 was interrupted by app termination: %2")
                      .arg(shortId(record.id), kept ? QStringLiteral("its upload waits for the recovered recording")
                                                    : QStringLiteral("aborting its upload")));
    onWorker([this, record, kept] {
      // The part files go in both cases. A kept upload is later completed from the rebuilt file,
      // which supplies the bytes of every part that has to be sent.
      if (!kept) runAbortRoute(record);
      cleanupTempFiles(record);
    });
  }
  if (resumable.isEmpty()) {
    logger_->info(QStringLiteral("No incomplete sessions to resume"));
    return;
  }
  logger_->info(QStringLiteral("Found %1 incomplete session(s) to resume").arg(resumable.size()));
  for (MacNativeUploadSession& record : resumable) resumeSession(std::move(record));
}

void MacNativeBackgroundUploadManager::finishInterruptedUpload(const QString& fileId, const QString& rebuiltPath,
                                                               InterruptedUploadDone done) {
  // Called once, on the main thread, whichever way it ends.
  auto answer = [this, done = std::move(done)](InterruptedUpload outcome, const QString& detail) {
    // The outcome comes from the worker, so it is carried to the manager's own thread. Outcome and
    // detail are captured by value because the coroutine may be gone when the call runs.
    onMainThread([done, outcome, detail] { done(outcome, detail); });
  };
  onWorker([this, fileId, rebuiltPath, answer = std::move(answer)] { runFinishInterrupted(fileId, rebuiltPath, answer); });
}

// Ends the armed waits at once and resets the back-off of the others. Besides a link that has
// returned, it suits a new token, since an expired token is waited out in the same way.
void MacNativeBackgroundUploadManager::retryWaitingUploads() {
  onWorker([this] { linkIsBack(); });
}

// Puts a stored session back in memory and sends what is missing. The context must be in the map
// before the work is posted, because retryPart() and sendFromFile() drop parts whose session they
// cannot find.
void MacNativeBackgroundUploadManager::resumeSession(MacNativeUploadSession record) {
  logger_->info(QStringLiteral("Resuming session: %1").arg(record.id));
  // A finalisation that never answered is tried again.
  if (record.state == MacUploadSessionState::completing) record.state = MacUploadSessionState::uploading;
  auto urlManager = std::make_shared<MacPresignedUrlManager>(apiClient_);
  urlManager->configure(record.teamId, record.folderId, record.fileId, record.uploadId, record.contentType);
  {
    std::lock_guard lock(sessionsMutex_);
    sessions_.insert(record.id, SessionContext{record, urlManager, std::nullopt, nextOrder_++});
  }
  startHeartbeat(record.id);
  // The transfers of the earlier run are gone: pending parts go again too.
  QList<qint64> parts = record.getRetryableParts(kMaxAttempts);
  // The check keeps a part listed as both pending and failed from being sent twice.
  for (qint64 n : record.pendingParts) {
    if (!parts.contains(n)) parts.append(n);
  }
  onWorker([this, id = record.id, parts] {
    if (!parts.isEmpty()) resendParts(id, parts);
    // Covers a session whose parts were all in and that lacked only the finalisation. If parts are
    // still pending, this does nothing and the success of the last one finalises.
    checkAndFinalizeIfComplete(id);
  });
}

// ---- Worker thread ----

QCoro::Task<> MacNativeBackgroundUploadManager::runStartSession(StartRequest request, StartCompletion completion) {
  // Opens the upload on the service first, as its ids are needed to build the session. If that
  // fails nothing has been stored, so the error is passed on with nothing to undo.
  Operation operation(*this);
  const auto orNone = [](const std::optional<QString>& text) { return text.value_or(QStringLiteral("none")); };
  logger_->info(QStringLiteral("Starting new native upload session for: %1 (source: %2, backupPath: %3, "
                               "segmentBackupId: %4, tempFileId: %5)")
                    .arg(request.fileName, sourceString(request.sourceType), orNone(request.localBackupPath),
                         orNone(request.segmentBackupId), orNone(request.tempFileId)));
  // Drops sessions in an inactive state from memory before a new one is added; the stored records
  // are left alone.
  cleanupCompletedSessions();

  MacNativeApiResult<MacMultipartInitResponse> answer = co_await apiClient_.initializeMultipartUpload(
      request.teamId, request.folderId, request.contentType, sourceString(request.sourceType));
  if (const auto* error = std::get_if<MacNativeApiError>(&answer)) {
    completion(UploadFailure{error->description()});
    co_return;
  }
  const auto& ids = std::get<MacMultipartInitResponse>(answer);

  MacNativeUploadSession session;
  // The id becomes part of the part files' names, so the braces of the usual UUID text are left
  // out.
  session.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
  session.uploadId = ids.uploadId;
  session.fileId = ids.fileId;
  session.teamId = request.teamId;
  session.folderId = request.folderId;
  session.fileName = request.fileName;
  session.contentType = request.contentType;
  session.state = MacUploadSessionState::active;
  session.createdAt = timing::Clock::current().now();
  session.lastModifiedAt = session.createdAt;

  // Shared ownership lets a send that is still waiting for its URL keep the manager alive after
  // the session has left the map.
  auto urlManager = std::make_shared<MacPresignedUrlManager>(apiClient_);
  urlManager->configure(session.teamId, session.folderId, session.fileId, session.uploadId, session.contentType);
  {
    // The session has to be in the map before the completion runs, because the caller may hand
    // over its first part right away.
    std::lock_guard lock(sessionsMutex_);
    sessions_.insert(session.id, SessionContext{session, urlManager, request.tempFileId, nextOrder_++});
    currentSessionId_ = session.id;
  }
  sessionStorage_.saveSession(session);
  startHeartbeat(session.id);
  logger_->info(
      QStringLiteral("Native upload session started - fileId: %1, uploadId: %2").arg(session.fileId, session.uploadId));

  QVariantMap entry{{QStringLiteral("event"), QStringLiteral("sessionReady")},
                    {QStringLiteral("fileId"), session.fileId},
                    {QStringLiteral("fileName"), session.fileName},
                    {QStringLiteral("teamId"), session.teamId},
                    {QStringLiteral("folderId"), session.folderId}};
  // Optional keys are left out rather than sent empty, so a listener has to test for their
  // presence.
  if (request.localBackupPath) entry.insert(QStringLiteral("localBackupPath"), *request.localBackupPath);
  if (request.segmentBackupId) entry.insert(QStringLiteral("segmentBackupId"), *request.segmentBackupId);
  if (request.tempFileId) entry.insert(QStringLiteral("tempFileId"), *request.tempFileId);
  post(kMacRecordingEntryUpdate, entry);
  logger_->info(QStringLiteral("📤 Posted 'sessionReady' notification for fileId: %1, tempFileId: %2")
                    .arg(session.fileId, request.tempFileId.value_or(QStringLiteral("nil"))));
  // Comes last: whoever gets the session here finds it in memory, queued for saving and announced.
  completion(session);
}

// Answers once: with the reason the part could not be kept, or with nothing after its first send
// was attempted. An empty answer therefore does not mean the part is uploaded; later failures show
// in retries and in the session's own outcome.
QCoro::Task<> MacNativeBackgroundUploadManager::runUploadChunk(PartSource source, qint64 partNumber,
                                                               std::optional<QString> sessionId,
                                                               UploadCompletion completion) {
  Operation operation(*this);
  // A handed-over file that does not become the part file goes.
  const QString* handedFile = std::get_if<QString>(&source);
  // A missing id and the id of an ended session are handled alike: no other session is picked in
  // their place.
  const std::optional<SessionContext> context = sessionId ? getSessionContext(*sessionId) : std::nullopt;
  if (!context) {
    if (handedFile) QFile::remove(*handedFile);
    completion(endedSessionFailure(sessionId));
    co_return;
  }
  const QString id = context->session.id;

  // The part is kept in its file first, so that whatever fails later it can
  // be sent again. One that cannot be kept leaves a hole nothing can fill.
  std::optional<UploadFailure> notKept;
  const QString path = partFilePath(id, partNumber);
  if (partNumber < 1 || partNumber > MacNativeUploadSession::kMaxPartNumber) {
    notKept = UploadFailure{QStringLiteral("Part number %1 is outside 1..%2")
                                .arg(partNumber)
                                .arg(MacNativeUploadSession::kMaxPartNumber)};
  } else if (tempChunkDirectory_.isEmpty() || !QFileInfo(tempChunkDirectory_).isDir()) {
    // A folder removed since start-up counts as none: writing would only fail.
    notKept = failure(MacBackgroundUploadError::tempDirectoryNotAvailable());
  } else if (handedFile) {
    // QFile::rename() does not overwrite, so an earlier file of the same part has to go first.
    QFile::remove(path);
    QFile file(*handedFile);
    if (!file.rename(path)) notKept = failure(MacBackgroundUploadError::failedToWriteTempFile(file.errorString()));
  } else {
    const QByteArray& data = std::get<QByteArray>(source);
    QFile file(path);
    // A short write counts as a failure, and what was written is removed. Left in place, the
    // truncated file could later be sent as if it were the whole part.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
      notKept = failure(MacBackgroundUploadError::failedToWriteTempFile(file.errorString()));
      file.close();
      QFile::remove(path);
    }
  }
  // After a failed rename or a refused number the file still lies at its old path, and the manager
  // has taken charge of it.
  if (handedFile && notKept) QFile::remove(*handedFile);
  if (notKept) {
    logger_->error(QStringLiteral("❌ Part %1 cannot be kept for sending: %2 [session: %3]")
                       .arg(partNumber)
                       .arg(notKept->description, shortId(id)));
    const std::optional<MacNativeUploadSession> session = mutateSession(id, [&](MacNativeUploadSession& s) {
      s.markPartFailed(partNumber, notKept->description);
      // nextPartNumber bounds the clean-up, which removes files up to the number before it.
      // Clamping comes before the addition, so a huge part number cannot overflow: part 5 gives 6,
      // and one above the limit gives the limit plus 1.
      s.nextPartNumber = std::max(s.nextPartNumber, std::min(partNumber, MacNativeUploadSession::kMaxPartNumber) + 1);
    });
    // A single part that cannot be kept ends the whole session, since the parts could no longer be
    // joined without a gap.
    if (session) failSession(*session, notKept->description);
    completion(*notKept);
    co_return;
  }
  logger_->debug(QStringLiteral("Chunk %1 written to temp file: %2").arg(partNumber).arg(QFileInfo(path).fileName()));

  // The part is pending before its send begins. That keeps the session from being finalised
  // without it and lets the next launch send it again after a crash. A part handed over twice is
  // listed once.
  mutateSession(id, [partNumber](MacNativeUploadSession& s) {
    if (!s.pendingParts.contains(partNumber)) s.pendingParts.append(partNumber);
    s.nextPartNumber = std::max(s.nextPartNumber, partNumber + 1);
  });
  // Named first: GCC 12 destroys a braced temporary in a co_await expression twice.
  const qint64 size = handedFile ? QFileInfo(path).size() : std::get<QByteArray>(source).size();
  const MacTaskInfo info{id, partNumber, path, size};
  // Sent (and sent again) from its file: the bytes in memory are not held
  // for the request.
  source = PartSource();
  auto sendFromFileCall = sendFromFile(info, context->urlManager);
  // Waits until the transfer has started or the attempt was given up, not until the bytes have
  // gone.
  co_await sendFromFileCall;
  completion(std::nullopt);
}

// Fetches the part's URL and starts its transfer, whose result arrives later in
// onTransferFinished(). A link or token error parks the part in waitForLink(); other errors count
// as failed attempts in handleUploadFailure().
QCoro::Task<> MacNativeBackgroundUploadManager::sendFromFile(MacTaskInfo info,
                                                             std::shared_ptr<MacPresignedUrlManager> urlManager) {
  Operation operation(*this);
  auto getUrlCall = urlManager->getUrl(info.partNumber);
  const MacPresignedUrlManager::Result url = co_await getUrlCall;
  // The session may have been stopped, or the shutdown begun, while the URL was fetched. A
  // transfer started now would escape the cancelling that has already taken place.
  if (stopping_ || !getSessionContext(info.sessionId)) co_return;
  if (const auto* error = std::get_if<MacNativeApiError>(&url)) {
    logger_->error(QStringLiteral("Failed to get the URL of part %1: %2").arg(info.partNumber).arg(error->description()));
    if (error->isTransient()) {
      waitForLink(info.sessionId, info.partNumber, error->description());
    } else {
      handleUploadFailure(info, error->description());
    }
    co_return;
  }
  // An error of the URL manager itself is counted as an attempt: it does not show that the link is
  // down, so waiting for the link could go on without end.
  if (const auto* error = std::get_if<MacPresignedUrlError>(&url)) {
    logger_->error(QStringLiteral("Failed to get the URL of part %1: %2").arg(info.partNumber).arg(error->description()));
    handleUploadFailure(info, error->description());
    co_return;
  }
  // Strict parsing rejects a malformed URL; the tolerant default would quietly correct it into one
  // the service did not give.
  const QUrl target(std::get<QString>(url), QUrl::StrictMode);
  if (!target.isValid() || target.isRelative() || target.host().isEmpty()) {
    handleUploadFailure(info, MacBackgroundUploadError::invalidPresignedUrl().description());
    co_return;
  }
  startTransfer(info, target);
  logger_->info(QStringLiteral("🚀 Started background upload for part %1 (%2 bytes) [session: %3]")
                    .arg(info.partNumber)
                    .arg(info.size)
                    .arg(shortId(info.sessionId)));
}

void MacNativeBackgroundUploadManager::startTransfer(const MacTaskInfo& info, const QUrl& url) {
  // The body streams from the part file; the bytes are not kept in memory.
  auto* transfer = new PartTransfer(url, info.chunkFilePath, kMaxPartAnswerBytes,
                                    std::chrono::milliseconds(kPartRequestTimeoutMs), connections());
  // Registered and connected before start(), so that a transfer ending at once still finds its
  // entry. The worker context is the receiver because cancelling disconnects exactly that
  // connection.
  tasks_.insert(transfer, info);
  ++runningTransfers_;
  armResourceTimeout(transfer);
  connect(transfer, &PartTransfer::finished, workerContext_.get(), [this, transfer] { onTransferFinished(transfer); });
  transfer->start();
}

// Decides what the end of a transfer means, from the most specific cause to the plain status. The
// order matters: an expired or oversized exchange also lacks a usable answer and would otherwise
// be taken for a broken link.
void MacNativeBackgroundUploadManager::onTransferFinished(PartTransfer* transfer) {
  // Deferred because the transfer is the sender of the signal being handled.
  transfer->deleteLater();
  const auto it = tasks_.find(transfer);
  if (it == tasks_.end()) {
    logger_->error(QStringLiteral("Received completion for unknown task"));
    return;
  }
  const MacTaskInfo info = it.value();
  tasks_.erase(it);
  --runningTransfers_;
  // expireTransfer() leaves its reason here before it aborts. Without it the aborted transfer
  // would look like a lost link and be repeated without counting as an attempt.
  const std::optional<QString> expired =
      expiredTransfers_.contains(transfer) ? std::optional(expiredTransfers_.take(transfer)) : std::nullopt;
  releaseResourceTimeout(transfer);
  if (expired) {
    handleUploadFailure(info, *expired);
    return;
  }
  const net::HttpExchange::Result& result = transfer->result();
  if (result.tooLarge) {
    handleUploadFailure(info, QStringLiteral("The part's answer passed %1 bytes").arg(kMaxPartAnswerBytes));
    return;
  }
  if (result.refused) {
    // The store's answer broke the protocol or a limit of its head.
    handleUploadFailure(info, QStringLiteral("The part's answer was refused: ") + result.error);
    return;
  }
  // The store was reached and had begun to answer, so this counts as an attempt instead of waiting
  // for the link.
  if (!result.answered && result.answerStarted) {
    handleUploadFailure(info, QStringLiteral("The part's answer was cut: ") + result.error);
    return;
  }
  if (!result.answered) {
    // No answer at all: the link failed, not the part.
    waitForLink(info.sessionId, info.partNumber, MacNativeApiError::networkError(result.error).description());
    return;
  }
  const int code = result.statusCode;
  if (code >= 200 && code <= 299 && !result.wholeBodySent) {
    // The store cannot have kept what it did not read.
    handleUploadFailure(info, QStringLiteral("The part's answer %1 came before the whole part went").arg(code));
    return;
  }
  // An ETag is demanded only with a 2xx status; with any other status the code itself is the error
  // to report.
  const QString etag = transfer->etag();
  if (code >= 200 && code <= 299 && etag.isEmpty()) {
    // The completion names every part by its ETag: without one the part is not in.
    handleUploadFailure(info, QStringLiteral("The part's answer %1 has no ETag").arg(code));
    return;
  }
  if (code >= 200 && code <= 299) {
    // Must come before the file's removal is queued: it asks for the save that the removal then
    // waits for.
    handleUploadSuccess(info, etag);
    // Only once the record that says so is on disk: a kill before that
    // leaves the part pending, and its file to send it again from.
    sessionStorage_.afterPendingWrites([path = info.chunkFilePath] { QFile::remove(path); });
    // A part that got through proves the link works, so sessions still sitting out a back-off are
    // sent for right away.
    linkIsBack();
    return;
  }
  // Every status outside 2xx counts as an attempt. The retry asks for a fresh URL, so a URL that
  // is no longer accepted is replaced too.
  handleUploadFailure(info, MacBackgroundUploadError::httpError(code).description());
}

// Records the part and reports the new progress, then checks whether it was the last one missing.
// A result arriving after the session has ended is dropped, with no event.
void MacNativeBackgroundUploadManager::handleUploadSuccess(const MacTaskInfo& info, const QString& etag) {
  logger_->info(QStringLiteral("✅ Part %1 uploaded successfully, ETag: %2 [session: %3]")
                    .arg(info.partNumber)
                    .arg(etag, shortId(info.sessionId)));
  const std::optional<MacNativeUploadSession> session = mutateSession(
      info.sessionId, [&](MacNativeUploadSession& s) { s.markPartUploaded(info.partNumber, etag, info.size); });
  if (!session) {
    logger_->error(QStringLiteral("Session %1 not found for completed upload (already finalized/cleaned up) - skipping")
                       .arg(shortId(info.sessionId)));
    return;
  }
  post(kMacUploadProgressUpdated, {{QStringLiteral("progress"), progressOf(*session)},
                                   {QStringLiteral("partNumber"), info.partNumber},
                                   {QStringLiteral("fileId"), session->fileId}});
  checkAndFinalizeIfComplete(info.sessionId);
}

// Counts a failed attempt in the record, then either plans a retry or ends the session. It works
// on the copy mutateSession() returns, so the decision is based on the state that includes this
// failure.
void MacNativeBackgroundUploadManager::handleUploadFailure(const MacTaskInfo& info, const QString& description) {
  logger_->error(QStringLiteral("❌ Part %1 upload failed: %2 [session: %3]")
                     .arg(info.partNumber)
                     .arg(description, shortId(info.sessionId)));
  const std::optional<MacNativeUploadSession> session = mutateSession(
      info.sessionId, [&](MacNativeUploadSession& s) { s.markPartFailed(info.partNumber, description); });
  if (!session) {
    logger_->error(QStringLiteral("Session %1 not found for failed upload - skipping").arg(shortId(info.sessionId)));
    return;
  }
  // The record itself tells whether attempts are left: a part missing from this list has used up
  // kMaxAttempts.
  if (session->getRetryableParts(kMaxAttempts).contains(info.partNumber)) {
    if (const std::optional<SessionContext> context = getSessionContext(info.sessionId)) {
      context->urlManager->invalidateUrl(info.partNumber);  // the retry asks for a fresh URL
    }
    // The retry looks the session up again when it fires, so one stopped during the delay costs
    // just a log line.
    after(kRetryDelay, [this, partNumber = info.partNumber, id = info.sessionId] { retryPart(partNumber, id); });
    return;
  }
  // Out of attempts: the recording cannot be joined any more, so say so now
  // instead of leaving the session uploading for ever.
  logger_->error(QStringLiteral("❌ Part %1 failed %2 times, giving up [session: %3]")
                     .arg(info.partNumber)
                     .arg(kMaxAttempts)
                     .arg(shortId(info.sessionId)));
  failSession(*session, description);
}

// The common way of every resend: after a failure, after a link wait, on resume and from the
// periodic check. It sends from the part file alone, and gives up the session when that file is
// gone.
QCoro::Task<> MacNativeBackgroundUploadManager::retryPart(qint64 partNumber, QString sessionId) {
  Operation operation(*this);
  // Marks the part as on its way until its transfer has started (or not).
  const QString key = sessionId + QLatin1Char('/') + QString::number(partNumber);
  retryingParts_.insert(key);
  // A scope guard: a shared_ptr runs its deleter even for a null pointer, so the key is removed on
  // every co_return. Declared after the Operation, it is destroyed first, while the manager still
  // waits for this coroutine.
  const std::shared_ptr<void> done(nullptr, [this, key](void*) { retryingParts_.remove(key); });
  logger_->info(QStringLiteral("Retrying part %1 [session: %2]").arg(partNumber).arg(shortId(sessionId)));
  const std::optional<SessionContext> context = getSessionContext(sessionId);
  if (!context) {
    logger_->error(QStringLiteral("Cannot retry part %1 - session %2 not found").arg(partNumber).arg(sessionId));
    co_return;
  }
  const auto& uploaded = context->session.uploadedParts;
  // A retry can be asked for more than once, so the part may have arrived meanwhile; sending it
  // again would only cost bandwidth.
  if (std::any_of(uploaded.cbegin(), uploaded.cend(), [&](const MacUploadedPart& p) { return p.partNumber == partNumber; })) {
    co_return;
  }
  const QString path = tempChunkDirectory_.isEmpty() ? QString() : partFilePath(sessionId, partNumber);
  const QFileInfo file(path);
  if (path.isEmpty() || !file.isFile()) {
    // Nothing to send it from: the recording can no longer be joined whole.
    // The session fails with the reason; the segment backup stays for recovery.
    const QString description =
        QStringLiteral("Part %1 cannot be sent again: its file %2 is gone").arg(partNumber).arg(file.fileName());
    logger_->error(QStringLiteral("❌ %1 [session: %2]").arg(description, shortId(sessionId)));
    failSession(context->session, description);
    co_return;
  }
  // A cached URL may have expired since the last attempt, so a new one is requested for every
  // resend.
  context->urlManager->invalidateUrl(partNumber);
  const MacTaskInfo info{sessionId, partNumber, path, file.size()};
  auto sendFromFileCall = sendFromFile(info, context->urlManager);
  co_await sendFromFileCall;
}

// Parks a part, or the finalisation when no part number is given, until the link or token may work
// again. The failure does not pass through handleUploadFailure(), so being offline for long does
// not by itself end a session.
void MacNativeBackgroundUploadManager::waitForLink(const QString& sessionId, std::optional<qint64> partNumber,
                                                   const QString& description) {
  const std::optional<MacNativeUploadSession> session = mutateSession(sessionId, [&](MacNativeUploadSession& s) {
    if (partNumber) {
      s.markPartWaiting(*partNumber, description);
    } else {
      // Back from completing, since checkAndFinalizeIfComplete() would otherwise refuse the second
      // try.
      s.state = MacUploadSessionState::uploading;  // finalised again once the wait ends
      s.lastError = description;
    }
  });
  if (!session) return;
  LinkWait& wait = linkWaits_[sessionId];
  if (partNumber) {
    wait.parts.insert(*partNumber);
  } else {
    wait.finalize = true;
    startHeartbeat(sessionId);  // keeps the service's upload alive meanwhile
  }
  // One timer serves the whole session. Parts that fail while it runs just join the set and go
  // with the others when it ends.
  if (wait.armed) return;
  wait.armed = true;
  // The delay doubles with every round: 1, 2, 4 and 8 times kRetryDelay for rounds 0 to 3, until
  // kMaxLinkWait caps it. Limiting the shift to 10, a factor of 1024, keeps the product from
  // overflowing after many rounds.
  const auto delay = std::min<std::chrono::milliseconds>(kRetryDelay * (qint64(1) << std::min(wait.rounds, 10)),
                                                         kMaxLinkWait);
  ++wait.rounds;
  // Identifies this wait, so that a timer call still queued from an earlier one can be told apart.
  const quint64 generation = ++wait.generation;
  logger_->error(QStringLiteral("⏸️ %1: sending again in %2 s, or as soon as the link or a new token is back "
                                "[session: %3]")
                     .arg(description)
                     .arg(std::chrono::duration_cast<std::chrono::seconds>(delay).count())
                     .arg(shortId(sessionId)));
  onMainThread([this, sessionId, generation, delay] {
    watchReachability();
    // Assigning to the session's entry replaces the handle of its previous wait. The wait's data
    // belongs to the worker, so the callback only posts there.
    linkWaitTimers_[sessionId] = timing::Clock::current().singleShot(delay, [this, sessionId, generation] {
      onWorker([this, sessionId, generation] { endLinkWait(sessionId, generation); });
    });
  });
}

// Ends one wait and sends what it held. A call with an old generation is ignored: its wait was
// ended early by linkIsBack() and a new one may be running.
void MacNativeBackgroundUploadManager::endLinkWait(const QString& sessionId, quint64 generation) {
  const auto it = linkWaits_.find(sessionId);
  if (it == linkWaits_.end() || !it->armed || it->generation != generation) return;
  it->armed = false;
  // Both are taken out and the wait disarmed before anything is sent. A retry that fails again
  // enters waitForLink() and must find an empty, unarmed wait to fill.
  const QSet<qint64> parts = std::exchange(it->parts, {});
  const bool finalize = std::exchange(it->finalize, false);
  // The entry is dropped only when the session has ended. Otherwise it stays with its round count,
  // so that a link still down is tried at growing intervals.
  if (!getSessionContext(sessionId)) {
    linkWaits_.erase(it);
    return;
  }
  for (qint64 partNumber : parts) retryPart(partNumber, sessionId);
  if (finalize) checkAndFinalizeIfComplete(sessionId);
}

void MacNativeBackgroundUploadManager::linkIsBack() {
  // Collected first because endLinkWait() may erase entries and its retries may touch the map,
  // which must not happen during the loop over it.
  QList<QPair<QString, quint64>> armed;
  for (auto it = linkWaits_.begin(); it != linkWaits_.end(); ++it) {
    // The next failure starts again from the shortest delay.
    it->rounds = 0;
    if (it->armed) armed.append({it.key(), it->generation});
  }
  for (const auto& [sessionId, generation] : armed) {
    logger_->info(QStringLiteral("The link is back: sending waiting parts now [session: %1]").arg(shortId(sessionId)));
    // Posted before endLinkWait(), so it cannot remove the timer of a new wait that the retries
    // set up.
    onMainThread([this, id = sessionId] { linkWaitTimers_.erase(id); });
    endLinkWait(sessionId, generation);
  }
}

QCoro::Task<> MacNativeBackgroundUploadManager::resendParts(QString sessionId, QList<qint64> partNumbers) {
  Operation operation(*this);
  // One after the other, but each step lasts just until the transfer has started, so several
  // transfers can still run side by side.
  for (qint64 partNumber : partNumbers) co_await retryPart(partNumber, sessionId);
}

// A failed pulse is logged and nothing else: the repeating timer sends the next one. A pulse
// queued before the session ended finds no record and sends nothing.
QCoro::Task<> MacNativeBackgroundUploadManager::sendHeartbeat(QString sessionId) {
  Operation operation(*this);
  const std::optional<MacNativeUploadSession> session = getSession(sessionId);
  if (!session) co_return;
  auto pulseMultipartUploadCall = apiClient_.pulseMultipartUpload(session->teamId, session->folderId, session->fileId);
  const std::optional<MacNativeApiError> error = co_await pulseMultipartUploadCall;
  if (error) {
    logger_->error(QStringLiteral("Heartbeat failed [session: %1]: %2").arg(shortId(sessionId), error->description()));
  } else {
    logger_->debug(QStringLiteral("Heartbeat sent [session: %1]").arg(shortId(sessionId)));
  }
}

void MacNativeBackgroundUploadManager::checkAndFinalizeIfComplete(const QString& sessionId) {
  // Test and change in one step: of the callers racing here (the last
  // part's success, markRecordingComplete, resume) exactly one finalises.
  bool won = false;
  const std::optional<MacNativeUploadSession> session =
      mutateSession(sessionId, [&won](MacNativeUploadSession& s) {
        // Parts 1..N each uploaded: a count alone would let a hole through.
        if (!s.hasAllParts() || !s.pendingParts.isEmpty() || !s.failedParts.isEmpty() ||
            s.state == MacUploadSessionState::completing ||
            s.state == MacUploadSessionState::completed) {
          return;
        }
        s.state = MacUploadSessionState::completing;
        won = true;
      });
  if (!won || !session) return;
  stopUploadCompletionVerification(session->id);
  logger_->info(QStringLiteral("Finalizing upload session: %1").arg(session->id));
  stopHeartbeat(session->id);
  // The record is captured as a snapshot with the state completing. That state holds off further
  // callers during the pause.
  after(kFinalizePause, [this, record = *session] { sendFinalize(record); });
}

// Sends the finalisation for the session that won the check. A transient error returns it to
// uploading through waitForLink(), another error ends it, and success clears its files, timers and
// context before the event is posted.
QCoro::Task<> MacNativeBackgroundUploadManager::sendFinalize(MacNativeUploadSession session) {
  Operation operation(*this);
  if (!getSessionContext(session.id)) co_return;  // stopped during the pause
  const std::optional<MacNativeApiError> error = co_await apiClient_.finalizeMultipartUpload(
      session.teamId, session.folderId, session.fileId, session.uploadId, session.fileName, session.contentType);
  if (error) {
    logger_->error(QStringLiteral("❌ Failed to finalize session: %1").arg(error->description()));
    if (error->isTransient()) {
      waitForLink(session.id, std::nullopt, error->description());
    } else {
      failSession(session, error->description());
    }
    co_return;
  }
  // The save is asked for before the context leaves memory. resumeIncompleteSessions() relies on
  // this order to tell an ended session from an unfinished one.
  session.state = MacUploadSessionState::completed;
  sessionStorage_.saveSession(session);
  cleanupTempFiles(session);
  removeContext(session.id);
  logger_->info(QStringLiteral("✅ Upload session finalized successfully [session: %1]").arg(shortId(session.id)));
  // The caller waiting from runMarkRecordingComplete() is answered before listeners hear of the
  // completion.
  endWaiting(session.id, std::nullopt);
  logger_->info(QStringLiteral("📤 Posting macUploadCompleted notification for fileId: %1").arg(session.fileId));
  post(kMacUploadCompleted, {{QStringLiteral("sessionId"), session.id}, {QStringLiteral("fileId"), session.fileId}});
}

// A periodic safety net for parts that are pending but have neither a transfer nor a retry on its
// way. It ends itself once the session is gone or has left the states active and uploading.
void MacNativeBackgroundUploadManager::verifyUploadCompletion(const QString& sessionId, int check) {
  const std::optional<MacNativeUploadSession> session = getSession(sessionId);
  if (!session || (session->state != MacUploadSessionState::active &&
                   session->state != MacUploadSessionState::uploading)) {
    stopUploadCompletionVerification(sessionId);
    return;
  }
  logger_->info(QStringLiteral("🔍 Verification attempt %1/%2 [session: %3]: uploaded=%4, pending=%5, failed=%6, "
                               "expected=%7")
                    .arg(check)
                    .arg(kVerificationChecks)
                    .arg(shortId(sessionId))
                    .arg(session->uploadedParts.size())
                    .arg(session->pendingParts.size())
                    .arg(session->failedParts.size())
                    .arg(session->totalPartsExpected.value_or(-1)));
  // Only parts whose transfer is gone go again: a running transfer is left
  // alone however slow it is, so a slow link still gets its parts through.
  QSet<qint64> running;
  for (const MacTaskInfo& info : std::as_const(tasks_)) {
    if (info.sessionId == sessionId) running.insert(info.partNumber);
  }
  QStringList stuck;
  for (qint64 partNumber : session->pendingParts) {
    // retryingParts_ covers the time between the start of a retry and its transfer, when the part
    // is not in tasks_ yet. Without it the part could be sent twice at once.
    if (running.contains(partNumber) ||
        retryingParts_.contains(sessionId + QLatin1Char('/') + QString::number(partNumber))) {
      continue;
    }
    stuck.append(QString::number(partNumber));
    // The loop walks a copy of the record, so the retry may change or end the session meanwhile.
    retryPart(partNumber, sessionId);
  }
  if (!stuck.isEmpty()) {
    logger_->error(QStringLiteral("⚠️ Found %1 stuck part(s) with no active task: [%2] [session: %3]")
                       .arg(stuck.size())
                       .arg(stuck.join(QStringLiteral(", ")), shortId(sessionId)));
  }
  // Running out of checks stops the checks alone. The session is not failed, and transfers and
  // waits still under way can complete it.
  if (check >= kVerificationChecks) {
    logger_->error(QStringLiteral("⚠️ Upload verification exhausted after %1 attempts [session: %2]")
                       .arg(check)
                       .arg(shortId(sessionId)));
    stopUploadCompletionVerification(sessionId);
  }
}

// Picks the reason for refusing a call on a session that is gone: the recorded cause if it failed
// in this run, otherwise the plain "no active session".
UploadFailure MacNativeBackgroundUploadManager::endedSessionFailure(const std::optional<QString>& sessionId) const {
  if (sessionId) {
    std::lock_guard lock(sessionsMutex_);
    // The later parts of a recording whose session failed carry why, not only that it is gone.
    const auto it = failureReasons_.constFind(*sessionId);
    if (it != failureReasons_.cend()) return UploadFailure{QStringLiteral("The upload session had failed: %1").arg(*it)};
  }
  return failure(MacBackgroundUploadError::noActiveSession());
}

// Ends a session for good: records why, saves it as failed, stops its timers and transfers,
// removes its files and context, then answers the waiting caller and posts the event.
void MacNativeBackgroundUploadManager::failSession(MacNativeUploadSession session, const QString& description) {
  {
    std::lock_guard lock(sessionsMutex_);
    // Keeps the map bounded by clearing it whole when full. Late calls for the forgotten sessions
    // then get the plain error.
    if (failureReasons_.size() >= kKeptFailureReasons) failureReasons_.clear();
    // Stored before the context is removed, so that a call on another thread which finds the
    // session gone also finds the reason.
    failureReasons_.insert(session.id, description);
  }
  session.state = MacUploadSessionState::failed;
  session.lastError = description;
  sessionStorage_.saveSession(session);
  stopHeartbeat(session.id);
  stopUploadCompletionVerification(session.id);
  // Before the files are removed, as running transfers stream from them.
  cancelTransfers(session.id);
  // Failed for good: its part files go; the recording's segment backup is not the manager's.
  cleanupTempFiles(session);
  removeContext(session.id);
  endWaiting(session.id, UploadFailure{description});
  post(kMacUploadFailed, {{QStringLiteral("sessionId"), session.id},
                          {QStringLiteral("fileId"), session.fileId},
                          {QStringLiteral("error"), description}});
}

// take() removes the completion before it is called, and both this method and
// takeFinalizationTimeout() run on the worker, so a caller gets at most one answer. With no caller
// waiting it does nothing.
void MacNativeBackgroundUploadManager::endWaiting(const QString& sessionId,
                                                  const std::optional<UploadFailure>& outcome) {
  onMainThread([this, sessionId] { finalizationTimers_.erase(sessionId); });
  UploadCompletion completion = finalizationCompletions_.take(sessionId);
  if (completion) completion(outcome);
}

// From here on the session counts as ended: coroutines still suspended notice on resuming that
// getSessionContext() is empty, and stop. Needs the worker thread, which owns linkWaits_.
void MacNativeBackgroundUploadManager::removeContext(const QString& sessionId) {
  linkWaits_.remove(sessionId);
  onMainThread([this, id = sessionId] { linkWaitTimers_.erase(id); });
  std::lock_guard lock(sessionsMutex_);
  sessions_.remove(sessionId);
}

void MacNativeBackgroundUploadManager::runMarkRecordingComplete(qint64 totalParts, QString sessionId,
                                                                UploadCompletion completion) {
  // Registered before the state changes, so that whichever way the session ends finds the
  // completion. The time limit is started just for a caller that waits for an answer.
  if (completion) {
    finalizationCompletions_.insert(sessionId, std::move(completion));
    onMainThread([this, sessionId] { startFinalizationTimer(sessionId); });
  }
  mutateSession(sessionId, [totalParts](MacNativeUploadSession& s) {
    // Until this count is known the session cannot be finalised, even if all parts handed over so
    // far are in.
    s.totalPartsExpected = totalParts;
    s.state = MacUploadSessionState::uploading;
  });
  logger_->info(QStringLiteral("Recording complete - expecting %1 total parts [session: %2]")
                    .arg(totalParts)
                    .arg(shortId(sessionId)));
  startUploadCompletionVerification(sessionId);
  // Needed when the last part was uploaded before this call: no further success would then trigger
  // the finalisation.
  checkAndFinalizeIfComplete(sessionId);
}

// Answers the waiting caller with a timeout but leaves the session itself running. A later
// finalisation can still succeed and is then known by its event alone.
void MacNativeBackgroundUploadManager::takeFinalizationTimeout(const QString& sessionId) {
  UploadCompletion completion = finalizationCompletions_.take(sessionId);
  if (!completion) return;  // finalisation came first
  logger_->error(QStringLiteral("⚠️ Finalization timeout after 120s [session: %1]").arg(shortId(sessionId)));
  stopUploadCompletionVerification(sessionId);
  completion(failure(MacBackgroundUploadError::finalizationTimeout()));
}

// Stops one session or all of them. With abort, the transfers are cancelled, the service is told
// and the record is saved as aborted. Without it, the stored state and the service's upload are
// left as they are.
void MacNativeBackgroundUploadManager::runStopSession(bool abort, std::optional<QString> sessionId) {
  QList<SessionContext> contexts;
  if (sessionId) {
    std::optional<SessionContext> context = getSessionContext(*sessionId);
    if (!context) {
      logger_->error(QStringLiteral("stopSession called for unknown session: %1, ignoring").arg(*sessionId));
      return;
    }
    contexts.append(*context);
  } else {
    // Works on copies because removeContext() takes the same mutex and removes from the map while
    // this loop runs.
    std::lock_guard lock(sessionsMutex_);
    contexts = sessions_.values();
  }
  for (SessionContext& context : contexts) {
    MacNativeUploadSession& session = context.session;
    stopHeartbeat(session.id);
    stopUploadCompletionVerification(session.id);
    if (abort) {
      cancelTransfers(session.id);
      // Started without waiting; it owns its copy of the session, and its Operation makes the
      // shutdown wait for it.
      runAbortRoute(session);  // its outcome is of no interest
      session.state = MacUploadSessionState::aborted;
      updateSession(session);
      sessionStorage_.saveSession(session);
    }
    cleanupTempFiles(session);
    removeContext(session.id);
    logger_->info(QStringLiteral("Session stopped (abort: %1) [session: %2]")
                      .arg(abort ? 1 : 0)
                      .arg(shortId(session.id)));
  }
}

namespace {

// Which parts of a kept upload the rebuilt file can keep, and which it sends.
struct InterruptedPlan {
  // kept and toSend together cover 1..totalParts without overlap, as long as there is no refusal.
  QList<MacUploadedPart> kept;
  QList<qint64> toSend;
  qint64 totalParts = 0;
  QString refusal;  // not empty: the file does not continue the upload
};

// Makes an ETag comparable with lower-case hex: a quoted "AB12" becomes ab12. The size test leaves
// a lone quote as it is.
QString bareEtag(QString etag) {
  etag = etag.trimmed();
  if (etag.size() >= 2 && etag.startsWith(QLatin1Char('"')) && etag.endsWith(QLatin1Char('"'))) etag = etag.mid(1, etag.size() - 2);
  return etag.toLower();
}

// Compares the stored parts with the rebuilt file. A part is kept if its length and its MD5, taken
// from the ETag, match the file's bytes at its place. An ETag that is not such a digest does not
// match, so its part is just sent again.
InterruptedPlan planInterrupted(const MacNativeUploadSession& record, QFile& file, qint64 partSize) {
  InterruptedPlan plan;
  const qint64 size = file.size();
  if (size <= 0) {
    plan.refusal = QStringLiteral("the rebuilt file is empty");
    return plan;
  }
  // Rounds up so that a shorter last part counts: 12 bytes in parts of 5 give (12 + 4) / 5 = 3.
  plan.totalParts = (size + partSize - 1) / partSize;
  if (plan.totalParts > MacNativeUploadSession::kMaxPartNumber) {
    plan.refusal = QStringLiteral("the rebuilt file needs more parts than the store takes");
    return plan;
  }
  // A part past the file's end, confirmed or only started, would be joined
  // after its last part.
  qint64 highest = 0;
  for (const MacUploadedPart& part : record.uploadedParts) highest = std::max(highest, part.partNumber);
  for (qint64 n : record.pendingParts) highest = std::max(highest, n);
  for (const MacFailedPart& part : record.failedParts) highest = std::max(highest, part.partNumber);
  if (highest > plan.totalParts) {
    plan.refusal = QStringLiteral("the upload holds part %1 of a file of %2 parts").arg(highest).arg(plan.totalParts);
    return plan;
  }
  QSet<qint64> keptNumbers;
  for (const MacUploadedPart& part : record.uploadedParts) {
    // If a number is recorded twice, the first entry that matches is kept.
    if (keptNumbers.contains(part.partNumber)) continue;
    const qint64 offset = (part.partNumber - 1) * partSize;
    // The last part is what remains: in the example of 12 bytes, part 3 starts at 10 and is 2
    // long. A stored size that differs shows the part was cut elsewhere, so its bytes need not be
    // read.
    const qint64 length = std::min(partSize, size - offset);
    if (part.size != length || !file.seek(offset)) continue;
    const QByteArray bytes = file.read(length);
    if (bytes.size() != length) continue;
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    if (digest != bareEtag(part.etag)) continue;
    plan.kept.append(part);
    keptNumbers.insert(part.partNumber);
  }
  // Runs upwards, so the missing parts are sent in file order.
  for (qint64 n = 1; n <= plan.totalParts; ++n) {
    if (!keptNumbers.contains(n)) plan.toSend.append(n);
  }
  return plan;
}

}  // namespace

// Completes an upload kept by resumeIncompleteSessions() from the file rebuilt after a crash. It
// finds the record, plans which parts still hold, puts the session back in memory, sends the rest
// through runUploadChunk() and finalises. Whatever cannot continue is aborted on the service and
// answered as notResumable.
QCoro::Task<> MacNativeBackgroundUploadManager::runFinishInterrupted(QString fileId, QString rebuiltPath,
                                                                     InterruptedUploadDone done) {
  Operation operation(*this);
  // The record may have been marked as kept moments ago; reading the store before that save is on
  // disk would miss it.
  sessionStorage_.waitForPendingWrites();
  std::optional<MacNativeUploadSession> found;
  for (const MacNativeUploadSession& record : sessionStorage_.loadAllSessions()) {
    // A record already in memory is being finished by an earlier call and must not be taken up
    // twice.
    if (record.fileId == fileId && record.state == MacUploadSessionState::failed &&
        record.lastError == QLatin1String(kKeptForRecovery) && !getSessionContext(record.id)) {
      found = record;
      break;
    }
  }
  if (!found) {
    done(InterruptedUpload::notResumable, QStringLiteral("no upload of %1 is kept").arg(fileId));
    co_return;
  }
  MacNativeUploadSession record = *found;
  QFile file(rebuiltPath);
  const QFileInfo info(rebuiltPath);
  InterruptedPlan plan;
  // A symbolic link is refused even when it leads to a readable file.
  if (info.isSymLink() || !info.isFile() || !file.open(QIODevice::ReadOnly)) {
    plan.refusal = QStringLiteral("the rebuilt file cannot be read");
  } else {
    plan = planInterrupted(record, file, kPartSize);
  }
  if (!plan.refusal.isEmpty()) {
    logger_->error(QStringLiteral("The interrupted upload of %1 cannot be finished: %2; aborting it")
                       .arg(fileId, plan.refusal));
    // Replaces the marker, so that a later call does not find this upload again after it has been
    // aborted.
    record.lastError = QStringLiteral("Recording interrupted by app termination");
    sessionStorage_.saveSession(record);
    auto runAbortRouteCall = runAbortRoute(record);
    co_await runAbortRouteCall;
    done(InterruptedUpload::notResumable, plan.refusal);
    co_return;
  }
  // The record is rewritten to match the plan. Earlier pending and failed parts are dropped,
  // because toSend now names everything missing and their old part files were removed at launch.
  record.state = MacUploadSessionState::uploading;
  record.uploadedParts = plan.kept;
  record.pendingParts.clear();
  record.failedParts.clear();
  record.totalPartsExpected = plan.totalParts;
  record.nextPartNumber = plan.totalParts + 1;
  record.totalBytesUploaded = 0;
  // Counted anew from the kept parts, since those that did not match will be sent and counted
  // again.
  for (const MacUploadedPart& part : std::as_const(plan.kept)) record.totalBytesUploaded += part.size;
  record.lastError.reset();
  record.errorCount = 0;
  auto urlManager = std::make_shared<MacPresignedUrlManager>(apiClient_);
  urlManager->configure(record.teamId, record.folderId, record.fileId, record.uploadId, record.contentType);
  {
    std::lock_guard lock(sessionsMutex_);
    sessions_.insert(record.id, SessionContext{record, urlManager, std::nullopt, nextOrder_++});
  }
  sessionStorage_.saveSession(record);
  startHeartbeat(record.id);
  logger_->info(QStringLiteral("Finishing the interrupted upload of %1 from its rebuilt file: %2 of %3 part(s) "
                               "already on the service [session: %4]")
                    .arg(fileId)
                    .arg(plan.kept.size())
                    .arg(plan.totalParts)
                    .arg(shortId(record.id)));
  // Whichever way the session ends, finalised or failed, it answers.
  finalizationCompletions_.insert(record.id, [done](const std::optional<UploadFailure>& failure) {
    if (failure) {
      done(InterruptedUpload::failed, failure->description);
    } else {
      done(InterruptedUpload::finished, QString());
    }
  });
  for (qint64 n : std::as_const(plan.toSend)) {
    if (stopping_ || !getSessionContext(record.id)) {
      // Stopped meanwhile: the caller still gets its one answer.
      endWaiting(record.id, UploadFailure{QStringLiteral("the upload was stopped")});
      co_return;
    }
    const qint64 offset = (n - 1) * kPartSize;
    QByteArray bytes;
    // Parts are read one at a time, so memory holds about one part however long the recording is.
    // The last read takes what remains of the file.
    if (file.seek(offset)) bytes = file.read(std::min(kPartSize, file.size() - offset));
    if (bytes.isEmpty()) {
      // The answer to the caller comes from failSession(), which runs the completion registered
      // above.
      if (const auto session = getSession(record.id)) failSession(*session, QStringLiteral("the rebuilt file cannot be read"));
      co_return;
    }
    std::optional<UploadFailure> sent;
    // Capturing sent by reference works because runUploadChunk() calls its completion before it
    // ends, while this coroutine is still waiting for it.
    co_await runUploadChunk(std::move(bytes), n, record.id, [&sent](const std::optional<UploadFailure>& f) { sent = f; });
    if (sent) co_return;  // the session failed, and answered
  }
  startUploadCompletionVerification(record.id);
  // Also finishes the upload when every part was kept and the loop had nothing to send.
  checkAndFinalizeIfComplete(record.id);
}

// Takes the session by value, so the ids live in the coroutine's frame while the request runs,
// even if the caller does not wait. The route's result is dropped.
QCoro::Task<> MacNativeBackgroundUploadManager::runAbortRoute(MacNativeUploadSession session) {
  Operation operation(*this);
  auto abortMultipartUploadCall = apiClient_.abortMultipartUpload(session.teamId, session.folderId, session.fileId, session.uploadId);
  co_await abortMultipartUploadCall;
}

void MacNativeBackgroundUploadManager::cancelTransfers(const QString& sessionId) {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (it.value().sessionId != sessionId) {
      ++it;
      continue;
    }
    PartTransfer* transfer = it.key();
    // erase() returns the next entry, so the loop can go on while removing; the transfer's pointer
    // was saved before that.
    it = tasks_.erase(it);
    --runningTransfers_;
    releaseResourceTimeout(transfer);
    // Cancelled on purpose: not a failed attempt.
    disconnect(transfer, nullptr, workerContext_.get(), nullptr);
    transfer->abort();
    transfer->deleteLater();
  }
}

// Affects memory alone. The ended sessions' stored records stay.
void MacNativeBackgroundUploadManager::cleanupCompletedSessions() {
  qsizetype dropped = 0;
  {
    std::lock_guard lock(sessionsMutex_);
    dropped = sessions_.removeIf([](const auto& entry) { return !isActive(entry.value().session.state); });
  }
  if (dropped > 0) logger_->info(QStringLiteral("Cleaned up %1 completed/failed session(s)").arg(dropped));
}

// Removes the files of every listed part and of every number up to the highest one expected. With
// nextPartNumber 6 and 4 expected parts, last is 5 and files 1 to 5 go. Numbers without a file
// make remove() fail, which is ignored.
void MacNativeBackgroundUploadManager::cleanupTempFiles(const MacNativeUploadSession& session) {
  if (tempChunkDirectory_.isEmpty()) return;
  // Never a pattern: an id is not trusted to be free of wildcards.
  QSet<qint64> numbers;
  for (qint64 n : session.pendingParts) numbers.insert(n);
  for (const MacFailedPart& p : session.failedParts) numbers.insert(p.partNumber);
  for (const MacUploadedPart& p : session.uploadedParts) numbers.insert(p.partNumber);
  const qint64 last = std::min(std::max(session.nextPartNumber - 1, session.totalPartsExpected.value_or(0)),
                               MacNativeUploadSession::kMaxPartNumber);
  for (qint64 n = 1; n <= last; ++n) numbers.insert(n);
  for (qint64 n : std::as_const(numbers)) QFile::remove(partFilePath(session.id, n));
}

void MacNativeBackgroundUploadManager::post(const char* name, const QVariantMap& userInfo) {
  notifications_.post(QString::fromLatin1(name), userInfo);
}

net::ConnectionPool& MacNativeBackgroundUploadManager::connections() {
  // Made on the worker, so its sockets live there too.
  if (!connections_) connections_ = new net::ConnectionPool;
  return *connections_;
}

// Cuts off the running transfers and then waits for suspended coroutines, at most
// kShutdownGraceMs. The flag comes first: a coroutine resuming from its URL request sees it and
// starts no new transfer.
void MacNativeBackgroundUploadManager::beginShutdown() {
  stopping_ = true;
  for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
    // Their parts stay pending in the store, to be sent again at the next launch.
    disconnect(it.key(), nullptr, workerContext_.get(), nullptr);
    it.key()->abort();
    it.key()->deleteLater();
    releaseResourceTimeout(it.key());
  }
  tasks_.clear();
  runningTransfers_ = 0;
  if (runningOperations_ == 0) {
    finishShutdown();
    return;
  }
  QTimer::singleShot(kShutdownGraceMs, workerContext_.get(), [this] { finishShutdown(); });
}

// The last coroutine to end finishes a shutdown that is waiting for it, so the grace period is
// used up only if a call hangs.
void MacNativeBackgroundUploadManager::operationEnded() {
  --runningOperations_;
  if (stopping_ && runningOperations_ == 0) finishShutdown();
}

void MacNativeBackgroundUploadManager::finishShutdown() {
  // The grace timer and the last coroutine can both lead here, and the pool must be deleted just
  // once.
  if (quitting_) return;
  quitting_ = true;
  // The transfers cut off above touch it no more.
  delete connections_;
  connections_ = nullptr;
  // Ends the worker's event loop, which lets the destructor's wait() return.
  worker_->quit();
}

// ---- Sessions (any thread) ----

std::optional<SessionContext> MacNativeBackgroundUploadManager::getSessionContext(const QString& sessionId) const {
  // The copy shares the session's URL manager but holds the record as it was at this moment.
  std::lock_guard lock(sessionsMutex_);
  const auto it = sessions_.constFind(sessionId);
  if (it == sessions_.cend()) return std::nullopt;
  return *it;
}

// Runs the change under the lock, which makes a test and the change that depends on it one step.
// The callback should therefore touch just the record it is given. An unknown session gives an
// empty result without calling it.
std::optional<MacNativeUploadSession> MacNativeBackgroundUploadManager::mutateSession(
    const QString& sessionId, const std::function<void(MacNativeUploadSession&)>& change) {
  std::optional<MacNativeUploadSession> changed;
  {
    std::lock_guard lock(sessionsMutex_);
    const auto it = sessions_.find(sessionId);
    if (it == sessions_.end()) return std::nullopt;
    change(it->session);
    changed = it->session;
  }
  // Done after the lock is released, so threads that only want to read a session do not wait for
  // the store.
  sessionStorage_.saveSession(*changed);
  return changed;
}

// Changes memory only; the caller has to save. A session already removed is not put back.
void MacNativeBackgroundUploadManager::updateSession(const MacNativeUploadSession& session) {
  std::lock_guard lock(sessionsMutex_);
  const auto it = sessions_.find(session.id);
  if (it != sessions_.end()) it->session = session;
}

// ---- Main thread ----

void MacNativeBackgroundUploadManager::startFinalizationTimer(const QString& sessionId) {
  // The callback hops to the worker because the completions live there. A second timer for the
  // same session replaces the first.
  finalizationTimers_[sessionId] = timing::Clock::current().singleShot(
      kFinalizationTimeout, [this, sessionId] { onWorker([this, sessionId] { takeFinalizationTimeout(sessionId); }); });
}

void MacNativeBackgroundUploadManager::startHeartbeat(const QString& sessionId) {
  // Assigning replaces a timer already running, so waitForLink() can call this again without
  // doubling the pulses.
  onMainThread([this, sessionId] {
    // The first pulse comes one interval after the start.
    heartbeatTimers_[sessionId] = timing::Clock::current().repeating(
        kHeartbeatInterval, [this, sessionId] { onWorker([this, sessionId] { sendHeartbeat(sessionId); }); });
    logger_->debug(QStringLiteral("Heartbeat started [session: %1]").arg(shortId(sessionId)));
  });
}

void MacNativeBackgroundUploadManager::stopHeartbeat(const QString& sessionId) {
  onMainThread([this, sessionId] {
    heartbeatTimers_.erase(sessionId);
    logger_->debug(QStringLiteral("Heartbeat stopped [session: %1]").arg(shortId(sessionId)));
  });
}

void MacNativeBackgroundUploadManager::startUploadCompletionVerification(const QString& sessionId) {
  onMainThread([this, sessionId] {
    // Starts the numbering over, so the first check is number 1 and a restarted session gets the
    // full count again.
    verificationAttempts_[sessionId] = 0;
    verificationTimers_[sessionId] = timing::Clock::current().repeating(kVerificationInterval, [this, sessionId] {
      // Counted here because the map belongs to the main thread; the worker gets the number as a
      // value.
      const int check = ++verificationAttempts_[sessionId];
      onWorker([this, sessionId, check] { verifyUploadCompletion(sessionId, check); });
    });
  });
}

// Posted from the worker, so one more check may already be queued there; it stops again if the
// session is gone.
void MacNativeBackgroundUploadManager::stopUploadCompletionVerification(const QString& sessionId) {
  onMainThread([this, sessionId] {
    verificationTimers_.erase(sessionId);
    verificationAttempts_.erase(sessionId);
  });
}

// Runs work on the worker once the delay is over, while the timer itself lives on the main thread.
// The handle is kept in delays_ under a key of its own, because several delays can run at once.
void MacNativeBackgroundUploadManager::after(std::chrono::milliseconds delay, std::function<void()> work) {
  onMainThread([this, delay, work = std::move(work)] {
    const quint64 key = nextDelay_++;
    delays_[key] = timing::Clock::current().singleShot(delay, [this, key, work] {
      onWorker(work);
      // Not inside its own callback: the handle goes on a later turn.
      QMetaObject::invokeMethod(this, [this, key] { delays_.erase(key); }, Qt::QueuedConnection);
    });
  });
}

void MacNativeBackgroundUploadManager::armResourceTimeout(PartTransfer* part) {
  // Across threads the transfer is named by a number, not its pointer: a freed address may be used
  // again by a later transfer, which a stale timer would then cut off.
  const quint64 transfer = ++nextTransfer_;
  transferIds_.insert(part, transfer);
  // Posted in order from the worker, so a release never overtakes its arming.
  onMainThread([this, transfer] {
    resourceTimers_[transfer] = timing::Clock::current().singleShot(kPartResourceTimeout, [this, transfer] {
      onWorker([this, transfer] { expireTransfer(transfer); });
      QMetaObject::invokeMethod(this, [this, transfer] { resourceTimers_.erase(transfer); }, Qt::QueuedConnection);
    });
  });
}

// Calling it for a transfer already released does nothing. After it, an expiry still queued for
// the worker finds no id and has no effect.
void MacNativeBackgroundUploadManager::releaseResourceTimeout(PartTransfer* part) {
  const auto found = transferIds_.find(part);
  if (found == transferIds_.end()) return;
  const quint64 transfer = found.value();
  transferIds_.erase(found);
  onMainThread([this, transfer] { resourceTimers_.erase(transfer); });
}

void MacNativeBackgroundUploadManager::expireTransfer(quint64 transfer) {
  for (auto it = transferIds_.cbegin(); it != transferIds_.cend(); ++it) {
    if (it.value() != transfer) continue;
    PartTransfer* part = it.key();
    // The id may outlast the task entry for a moment; a transfer without one has already been
    // dealt with.
    if (!tasks_.contains(part)) return;
    logger_->error(QStringLiteral("⏱️ Part %1 still uploading after %2 s: sending it again [session: %3]")
                       .arg(tasks_.value(part).partNumber)
                       .arg(kPartResourceTimeout.count())
                       .arg(shortId(tasks_.value(part).sessionId)));
    // Has to be in place before abort(), because the end of the transfer looks here for its
    // reason.
    expiredTransfers_.insert(part, QStringLiteral("The part upload took longer than %1 s").arg(kPartResourceTimeout.count()));
    part->abort();  // finished() follows and counts it as a failed attempt
    return;
  }
}

// Runs the work at once when already on the manager's thread, otherwise queues it. Callers should
// hold no lock that the work needs. Calls queued from one thread keep their order, which the pairs
// of starting and stopping a timer depend on.
void MacNativeBackgroundUploadManager::onMainThread(std::function<void()> work) {
  if (QThread::currentThread() == thread()) {
    work();
    return;
  }
  QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

// Queued even when called on the worker, so the work never runs inside its caller. Calls from one
// thread start in order, but a coroutine that suspends lets the next one begin before it has
// finished.
void MacNativeBackgroundUploadManager::onWorker(std::function<void()> work) {
  QMetaObject::invokeMethod(workerContext_.get(), std::move(work), Qt::QueuedConnection);
}

}  // namespace runner
