#pragma once

#include "runner/upload/ChunkUploadDelegate.h"
#include "runner/upload/MacNativeUploadSession.h"
#include "runner/upload/MacTaskInfo.h"
#include "runner/upload/MacUploadSourceType.h"
#include "runner/upload/SessionContext.h"
#include "runner/upload/UploadEngine.h"

#include "timing/ClockTimer.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

class QThread;

namespace net {
class ConnectionPool;
}  // namespace net

namespace runner {

class MacNativeApiClient;
class PartTransfer;
class MacNativeUploadSessionStorage;
class UnifiedLogger;
class UploadNotificationCenter;

// Uploads a recording in parts while it is still running: one multipart
// upload per recording, kept in memory and in the session store, each part
// written to a file under the temporary chunk folder and PUT from that file
// to its presigned URL (no header of our own). One per process, made by the
// composition root.
//
// A part is the session's from the moment its file is written: a part that
// fails, before or during its transfer, is sent again 2 s later from its
// file, through a fresh URL, up to 5 attempts; after the 5th the session
// fails. A failure of the link or of the token is no attempt: the session
// waits (2 s, doubling up to 5 minutes) and goes on at once when another
// part gets through, a new token comes or the desktop says the network is
// back. While a session is open a pulse keeps
// the service's upload alive every 30 s. Once the recording has ended and
// parts 1..N are all in, the upload is finalised, once; a part that can no
// longer be sent (no file to send it from) fails the session instead, so a
// recording with a hole is never published. A session failed for good
// leaves no part file behind.
//
// Threads. The object lives on the main thread; its operations may be called
// from any thread and return at once. The work runs on the manager's own
// worker thread ("io.vantrel.macos.upload"), which owns the part transfers,
// their network manager, the task map and the waiting finalisation
// completions; every completion is called there, except the refusals that
// markRecordingComplete answers at once. The session contexts sit behind a
// mutex so that getSession() and activeSession() answer on the calling
// thread. Notifications are posted from the worker and heard on the main
// thread in posting order. Timers (finalisation time-out, heartbeat, retry
// spacing, the pause before finalising) run on the main thread on
// timing::Clock and hand their work to the worker.
class MacNativeBackgroundUploadManager : public QObject, public UploadEngine {
  Q_OBJECT

 public:
  static constexpr const char* kTempChunkDirectoryName = "temp_chunks";
  static constexpr std::chrono::seconds kFinalizationTimeout{120};
  static constexpr int kPartRequestTimeoutMs = 60000;
  // A part transfer that has not ended after this long fails and is sent again,
  // however steadily its bytes trickle.
  static constexpr std::chrono::seconds kPartResourceTimeout{600};
  // A part's answer with more body than this is a failed attempt, and so is
  // a 2xx answer without an ETag.
  static constexpr qint64 kMaxPartAnswerBytes = 64 * 1024;
  static constexpr std::chrono::seconds kHeartbeatInterval{30};
  static constexpr std::chrono::seconds kRetryDelay{2};
  // The longest wait for the link or a token before trying again.
  static constexpr std::chrono::seconds kMaxLinkWait{300};
  static constexpr std::chrono::milliseconds kFinalizePause{500};
  // Attempts of one part before its session fails.
  static constexpr qint64 kMaxAttempts = 5;
  // After the recording ends: how often pending parts without a transfer
  // are looked for, and how many times.
  static constexpr std::chrono::seconds kVerificationInterval{10};
  static constexpr int kVerificationChecks = 8;

  struct StartRequest {
    QString teamId;
    QString folderId;
    QString fileName;
    QString contentType;
    MacUploadSourceType sourceType = MacUploadSourceType::screen;
    std::optional<QString> localBackupPath;
    std::optional<QString> segmentBackupId;
    std::optional<QString> tempFileId;
  };
  using StartResult = std::variant<MacNativeUploadSession, UploadFailure>;
  using StartCompletion = std::function<void(const StartResult& result)>;

  // When the worker and the desktop's network watch start: at construction,
  // or at start() (the runner's start-up starts them after its first frame).
  enum class WorkerStart { atOnce, onStart };

  // `tempChunkDirectory` empty: temp_chunks in the runner's application-data
  // folder. The folder is created here; one that cannot be made is logged.
  MacNativeBackgroundUploadManager(MacNativeApiClient& apiClient, MacNativeUploadSessionStorage& sessionStorage,
                                   UploadNotificationCenter& notifications, QString tempChunkDirectory = {},
                                   WorkerStart workerStart = WorkerStart::atOnce);
  // Drops the running part transfers (their parts stay pending on disk for
  // the next launch), lets running service calls end (at most 5 s), then
  // stops the worker.
  ~MacNativeBackgroundUploadManager() override;

  // Starts the worker and the network watch; once. Work asked for before
  // waits on the worker's queue and runs in order once it starts.
  void start();

  // Opens the multipart upload on the service, keeps the new session in
  // memory and on disk and posts "sessionReady". A failed init leaves nothing
  // behind and passes the service's failure on.
  void startSession(StartRequest request, StartCompletion completion);
  // Writes the part file, marks the part pending, fetches the part's URL and
  // starts its transfer; the completion comes once the transfer has started
  // or its failure is recorded for a retry. Only the named session takes the
  // part: without an id, or with one not in memory, it fails with "No active
  // upload session" (or, for a session that failed for good in this run,
  // "The upload session had failed: " and its reason). A part that cannot be
  // kept in its file fails its session too, since the recording can no
  // longer be joined whole.
  void uploadChunk(QByteArray data, qint64 partNumber, std::optional<QString> sessionId, UploadCompletion completion);
  // The same for a part that a writer assembled in the file at `path` (in
  // tempChunkDirectory(), exactly the part's bytes): the file becomes the
  // part file, and is removed whatever the outcome.
  void uploadChunkFile(QString path, qint64 partNumber, std::optional<QString> sessionId, UploadCompletion completion);
  // The recording of `sessionId` has ended with `totalParts` parts. The
  // completion (if any) is called once: with the finalisation's outcome, or
  // "Upload finalization timed out after 120 seconds", or at once on the
  // calling thread with "No active upload session" when the session is not
  // in memory (never another session's).
  void markRecordingComplete(qint64 totalParts, std::optional<QString> sessionId, UploadCompletion completion);
  // Stops the session (every session in memory when `sessionId` is absent):
  // its heartbeat stops and it leaves memory with its part files. With
  // `abort` its running transfers are cancelled, the service's upload is
  // aborted and the record is stored as "aborted"; without, the record keeps
  // its state so a later launch resumes it.
  void stopSession(bool abort, std::optional<QString> sessionId = std::nullopt);
  // Aborts the session of the recording started last, and only that one:
  // earlier recordings still uploading go on.
  void abortCurrentUpload() override;

  // Copies of the in-memory records; the store is never read. Any thread.
  std::optional<MacNativeUploadSession> getSession(const QString& sessionId) const;
  // The newest session in memory that is active, uploading or completing.
  std::optional<MacNativeUploadSession> activeSession() const;
  // Uploaded parts over the expected count (the active session's without an
  // id); 0.0 while the recording runs. Any thread.
  double getCurrentProgress(const std::optional<QString>& sessionId = std::nullopt) const override;
  // Part transfers running now. Any thread.
  int runningTransfers() const { return runningTransfers_.load(); }
  QString tempChunkDirectory() const { return tempChunkDirectory_; }
  // Where a part of a session is written.
  QString partFilePath(const QString& sessionId, qint64 partNumber) const;

  // Brings stored uploading and completing sessions back into memory and
  // sends their missing parts again; marks stored active ones failed (their
  // recording ended with the process) and removes their part files. Their
  // uploads on the service are aborted, except those whose recording's
  // segment backup is still on disk (see setKeepInterrupted): the rebuilt
  // recording finishes them. A session still in memory is left to its
  // in-memory state. Returns before the uploads finish. Main thread.
  void resumeIncompleteSessions() override;
  // Whether the service's upload of an interrupted recording (by its file id)
  // stays open for the file its backup rebuilds. Unset: none does.
  void setKeepInterrupted(std::function<bool(const QString& fileId)> keep) { keepInterrupted_ = std::move(keep); }
  // The parts already on the kept upload whose size and ETag (the MD5 of
  // the part, as the object store gives it) match the rebuilt file's cut at
  // the same place stay; the other parts are sent from the file, and the
  // upload is finalised. Not resumable, and the kept upload aborted, when
  // the upload holds a part past the file's end. Any thread.
  void finishInterruptedUpload(const QString& fileId, const QString& rebuiltPath, InterruptedUploadDone done) override;
  // The stored error of an interrupted session whose upload is kept open.
  static constexpr const char* kKeptForRecovery = "Recording interrupted by app termination; kept for its recovery";
  // The size of every part but the last, as the chunk writers cut them.
  static constexpr qint64 kPartSize = 5'242'880;
  // The link or the token is back: whatever waits for them goes now. Any thread.
  void retryWaitingUploads() override;

  MacNativeUploadSessionStorage& sessionStorage() const { return sessionStorage_; }

 private:
  class Operation;
  friend class Operation;

  // Worker thread.
  QCoro::Task<> runStartSession(StartRequest request, StartCompletion completion);
  // A part's bytes, or the file that holds exactly them.
  using PartSource = std::variant<QByteArray, QString>;
  QCoro::Task<> runUploadChunk(PartSource source, qint64 partNumber, std::optional<QString> sessionId,
                               UploadCompletion completion);
  QCoro::Task<> runAbortRoute(MacNativeUploadSession session);
  QCoro::Task<> runFinishInterrupted(QString fileId, QString rebuiltPath, InterruptedUploadDone done);
  void runMarkRecordingComplete(qint64 totalParts, QString sessionId, UploadCompletion completion);
  void runStopSession(bool abort, std::optional<QString> sessionId);
  void startTransfer(const MacTaskInfo& info, const QUrl& url);
  void onTransferFinished(PartTransfer* transfer);
  void handleUploadSuccess(const MacTaskInfo& info, const QString& etag);
  void handleUploadFailure(const MacTaskInfo& info, const QString& description);
  QCoro::Task<> sendFromFile(MacTaskInfo info, std::shared_ptr<MacPresignedUrlManager> urlManager);
  QCoro::Task<> retryPart(qint64 partNumber, QString sessionId);
  // A part (none: the finalisation) waits for the link or a token.
  void waitForLink(const QString& sessionId, std::optional<qint64> partNumber, const QString& description);
  void endLinkWait(const QString& sessionId, quint64 generation);
  void linkIsBack();
  QCoro::Task<> resendParts(QString sessionId, QList<qint64> partNumbers);
  QCoro::Task<> sendHeartbeat(QString sessionId);
  void checkAndFinalizeIfComplete(const QString& sessionId);
  void verifyUploadCompletion(const QString& sessionId, int check);
  QCoro::Task<> sendFinalize(MacNativeUploadSession session);
  // Ends the session for good: stored as failed, out of memory, the waiting
  // caller told, macUploadFailed posted.
  void failSession(MacNativeUploadSession session, const QString& description);
  // What a call naming a session that is no longer in memory is told. Any thread.
  UploadFailure endedSessionFailure(const std::optional<QString>& sessionId) const;
  void endWaiting(const QString& sessionId, const std::optional<UploadFailure>& outcome);
  // Out of memory, with its waits.
  void removeContext(const QString& sessionId);
  void cancelTransfers(const QString& sessionId);
  void takeFinalizationTimeout(const QString& sessionId);
  void cleanupCompletedSessions();
  // By exact name, for every part number the session knows.
  void cleanupTempFiles(const MacNativeUploadSession& session);
  void post(const char* name, const QVariantMap& userInfo);
  void beginShutdown();
  void operationEnded();
  void finishShutdown();
  net::ConnectionPool& connections();

  // Any thread: the contexts, under sessionsMutex_.
  std::optional<SessionContext> getSessionContext(const QString& sessionId) const;
  // Applies `change` to the in-memory record, saves it and returns the copy;
  // none when no session has that id.
  std::optional<MacNativeUploadSession> mutateSession(const QString& sessionId,
                                                      const std::function<void(MacNativeUploadSession&)>& change);
  void updateSession(const MacNativeUploadSession& session);

  // Main thread.
  void resumeSession(MacNativeUploadSession record);
  void startFinalizationTimer(const QString& sessionId);
  // Any thread: the timers run on the main thread's clock.
  void startHeartbeat(const QString& sessionId);
  void stopHeartbeat(const QString& sessionId);
  void startUploadCompletionVerification(const QString& sessionId);
  void stopUploadCompletionVerification(const QString& sessionId);
  // Runs `work` on the worker once `delay` has passed on the clock.
  void after(std::chrono::milliseconds delay, std::function<void()> work);
  void onMainThread(std::function<void()> work);
  void onWorker(std::function<void()> work);
  // Worker thread: the resource time-out of one transfer, armed and released.
  void armResourceTimeout(PartTransfer* transfer);
  void releaseResourceTimeout(PartTransfer* transfer);
  void expireTransfer(quint64 transfer);

  MacNativeApiClient& apiClient_;
  MacNativeUploadSessionStorage& sessionStorage_;
  UploadNotificationCenter& notifications_;
  std::unique_ptr<UnifiedLogger> logger_;
  QString tempChunkDirectory_;  // empty: none available
  std::function<bool(const QString& fileId)> keepInterrupted_;

  mutable std::mutex sessionsMutex_;  // guards the four below
  QHash<QString, SessionContext> sessions_;
  // Why sessions of this run failed for good (a bounded few).
  static constexpr qsizetype kKeptFailureReasons = 64;
  QHash<QString, QString> failureReasons_;
  quint64 nextOrder_ = 0;
  std::optional<QString> currentSessionId_;  // the session of the recording started last

  std::atomic<int> runningTransfers_{0};

  std::unique_ptr<QThread> worker_;
  std::unique_ptr<QObject> workerContext_;  // lives on worker_: where queued work runs
  // Worker thread only.
  net::ConnectionPool* connections_ = nullptr;  // to the object store
  QHash<PartTransfer*, MacTaskInfo> tasks_;
  QHash<PartTransfer*, quint64> transferIds_;  // for the resource time-out
  QHash<PartTransfer*, QString> expiredTransfers_;  // why each was ended
  quint64 nextTransfer_ = 0;
  QHash<QString, UploadCompletion> finalizationCompletions_;
  QSet<QString> retryingParts_;  // "<session id>/<part>" between a retry's start and its transfer
  struct LinkWait {
    QSet<qint64> parts;
    bool finalize = false;
    int rounds = 0;  // waits in a row without a request getting through
    bool armed = false;
    quint64 generation = 0;  // of the armed wait; an older one that fires is ignored
  };
  QHash<QString, LinkWait> linkWaits_;
  int runningOperations_ = 0;
  bool stopping_ = false;
  bool quitting_ = false;

  // Main thread only.
  std::map<QString, timing::ClockTimer> finalizationTimers_;
  std::map<QString, timing::ClockTimer> heartbeatTimers_;
  std::map<QString, timing::ClockTimer> verificationTimers_;
  std::map<QString, int> verificationAttempts_;
  std::map<quint64, timing::ClockTimer> delays_;
  quint64 nextDelay_ = 0;
  std::map<quint64, timing::ClockTimer> resourceTimers_;
  std::map<QString, timing::ClockTimer> linkWaitTimers_;
  // The desktop's reachability notes, asked for at the first wait for the link.
  bool reachabilityWatched_ = false;
  void watchReachability();
};

}  // namespace runner
