/*
 * Passes one recording's upload calls to the shared upload manager and brings each result back
 * through the main thread's event loop. initializeUpload opens a session and keeps its id in a
 * shared State; the part, finalise and abandon calls then pass on that id. State also tracks the
 * highest part number handed over, from which finalizeUpload works out how many parts the
 * recording has. Queued lambdas hold State by shared pointer but the manager by raw pointer, so
 * the manager must outlive them while the adapter need not.
 */
#include "runner/upload/NativeUploadAdapter.h"

#include "runner/upload/MacBackgroundUploadError.h"
#include "runner/upload/MacNativeBackgroundUploadManager.h"

#include <QCoreApplication>

#include <algorithm>

namespace runner {
namespace {

// Queued on the main thread's event loop, never run inside the caller.
void onMainThread(std::function<void()> work) {
  // The application object is the context, so the work runs on the thread that object lives in,
  // whichever thread queued it.
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

UploadCompletion toMainThread(UploadCompletion completion) {
  // The failure is copied into the queued call, because the reference may no longer be valid when
  // that call runs.
  return [completion = std::move(completion)](const std::optional<UploadFailure>& failure) {
    onMainThread([completion, failure] { completion(failure); });
  };
}

}  // namespace

struct NativeUploadAdapter::State {
  std::optional<QString> teamId;
  std::optional<QString> folderId;
  std::optional<QString> fileName;
  std::optional<QString> contentType;
  std::optional<QString> sessionId;
  std::optional<QString> tempFileId;
  qint64 highestPart = 0;  // of every part handed over, taken or not
  // Set by abandonUpload() and never reset; read when a session opens late.
  bool abandoned = false;
};

NativeUploadAdapter::NativeUploadAdapter(MacNativeBackgroundUploadManager& uploadManager,
                                         MacUploadSourceType sourceType)
    : uploadManager_(uploadManager), sourceType_(sourceType), state_(std::make_shared<State>()) {}

NativeUploadAdapter::~NativeUploadAdapter() = default;

void NativeUploadAdapter::initializeUpload(const QString& teamId, const QString& folderId, const QString& fileName,
                                           const QString& contentType, const std::optional<QString>& localBackupPath,
                                           const std::optional<QString>& segmentBackupId,
                                           InitializeUploadCompletion completion) {
  state_->teamId = teamId;
  state_->folderId = folderId;
  state_->fileName = fileName;
  state_->contentType = contentType;
  // The temporary id is read on a later turn: the recorder may still set it
  // after this call.
  MacNativeBackgroundUploadManager::StartRequest request{teamId,          folderId,        fileName, contentType,
                                                         sourceType_,     localBackupPath, segmentBackupId, {}};
  onMainThread([manager = &uploadManager_, state = state_, request, completion = std::move(completion)]() mutable {
    request.tempFileId = state->tempFileId;
    manager->startSession(std::move(request), [manager, state, completion](const auto& result) {
      // State is touched only after this hop to the main thread, so it needs no lock even if the
      // manager answers from another thread.
      onMainThread([manager, state, completion, result] {
        if (const auto* session = std::get_if<MacNativeUploadSession>(&result)) {
          state->sessionId = session->id;
          // Opened after the writer gave it up: its heartbeat would keep it open for nothing.
          if (state->abandoned) manager->stopSession(true, session->id);
          completion(InitializeUploadResponse{session->fileId});
        } else {
          completion(std::get<UploadFailure>(result));
        }
      });
    });
  });
}

void NativeUploadAdapter::uploadChunk(const QByteArray& data, int partNumber, UploadCompletion completion) {
  state_->highestPart = std::max(state_->highestPart, qint64(partNumber));
  uploadManager_.uploadChunk(data, partNumber, state_->sessionId, toMainThread(std::move(completion)));
}

std::optional<QString> NativeUploadAdapter::partFileFolder() const {
  const QString folder = uploadManager_.tempChunkDirectory();
  // An empty path becomes nullopt, so a caller cannot build a file path from it by mistake.
  if (folder.isEmpty()) return std::nullopt;
  return folder;
}

void NativeUploadAdapter::uploadChunkFile(const QString& path, int partNumber, UploadCompletion completion) {
  state_->highestPart = std::max(state_->highestPart, qint64(partNumber));
  uploadManager_.uploadChunkFile(path, partNumber, state_->sessionId, toMainThread(std::move(completion)));
}

void NativeUploadAdapter::finalizeUpload(UploadCompletion completion) {
  // Empty both when no session was opened and when the manager no longer knows the id; the two
  // cases fail alike below.
  const std::optional<MacNativeUploadSession> session =
      state_->sessionId ? uploadManager_.getSession(*state_->sessionId) : std::nullopt;
  if (!session) {
    // Never another recording's session: that would finalise it early.
    const UploadFailure noSession{MacBackgroundUploadError::noActiveSession().description()};
    onMainThread([completion = std::move(completion), noSession] { completion(noSession); });
    return;
  }
  // Every part handed over counts, also one the manager could not take: the
  // recording is complete only with parts 1..N all uploaded.
  const qint64 totalParts =
      std::max({state_->highestPart, session->nextPartNumber - 1,
                qint64(session->uploadedParts.size() + session->pendingParts.size() + session->failedParts.size())});
  // For example, with highestPart 5, nextPartNumber 5 (which counts as 4) and three uploaded plus
  // one pending part, the total is 5. The session knows of four parts only, so it cannot pass as
  // complete without the fifth.
  uploadManager_.markRecordingComplete(totalParts, state_->sessionId, toMainThread(std::move(completion)));
}

void NativeUploadAdapter::abandonUpload() {
  // Covers an upload whose session is not open yet: the answer to startSession finds the flag and
  // stops the session then. When the id is already known, the session is stopped here instead.
  state_->abandoned = true;
  if (state_->sessionId) uploadManager_.stopSession(true, state_->sessionId);
}

std::optional<QString> NativeUploadAdapter::tempFileId() const { return state_->tempFileId; }

// Reaches the session only if set before the turn queued by initializeUpload runs; a later value
// changes just what tempFileId() returns.
void NativeUploadAdapter::setTempFileId(std::optional<QString> tempFileId) { state_->tempFileId = std::move(tempFileId); }

std::optional<QString> NativeUploadAdapter::sessionId() const { return state_->sessionId; }

}  // namespace runner
