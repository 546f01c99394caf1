#pragma once

#include "runner/upload/ChunkUploadDelegate.h"
#include "runner/upload/MacUploadSourceType.h"

#include <QString>

#include <memory>
#include <optional>

namespace runner {

class MacNativeBackgroundUploadManager;

// Hands the parts of one recording from its chunk writer to the background
// upload manager. One per recording that uploads natively; the recorder
// makes it, sets tempFileId and gives it to the writer. The adapter only ever
// touches its own session: before a successful initializeUpload every part
// and the finalisation fail with "No active upload session".
// Thread: main thread; every completion is called on the main thread, also
// when the adapter is gone by then.
class NativeUploadAdapter : public ChunkUploadDelegate {
 public:
  NativeUploadAdapter(MacNativeBackgroundUploadManager& uploadManager, MacUploadSourceType sourceType);
  ~NativeUploadAdapter() override;

  void initializeUpload(const QString& teamId, const QString& folderId, const QString& fileName,
                        const QString& contentType, const std::optional<QString>& localBackupPath,
                        const std::optional<QString>& segmentBackupId, InitializeUploadCompletion completion) override;
  void uploadChunk(const QByteArray& data, int partNumber, UploadCompletion completion) override;
  // The manager's part folder: a filled part file becomes its part file as it is.
  std::optional<QString> partFileFolder() const override;
  void uploadChunkFile(const QString& path, int partNumber, UploadCompletion completion) override;
  void finalizeUpload(UploadCompletion completion) override;
  void abandonUpload() override;

  std::optional<QString> tempFileId() const override;
  void setTempFileId(std::optional<QString> tempFileId);
  // The session's id once initializeUpload has succeeded.
  std::optional<QString> sessionId() const;
  MacUploadSourceType sourceType() const { return sourceType_; }

 private:
  struct State;

  MacNativeBackgroundUploadManager& uploadManager_;
  const MacUploadSourceType sourceType_;
  // Shared with the completions in flight, which may outlive the adapter.
  std::shared_ptr<State> state_;
};

}  // namespace runner
