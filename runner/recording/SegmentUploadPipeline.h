#pragma once

#include "platform/media/MediaSegment.h"
#include "runner/recording/UploadOpener.h"
#include "runner/recording/UploadPartBuffer.h"
#include "runner/support/RunnerLog.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace runner {

class SegmentBackupManager;
class UploadNotificationCenter;

// The way of a chunk writer's segments from the media writer to the service:
// each one saved to the crash backup, then handed to the part buffer, whose
// upload opens a short delay after the writer has started, or at the finish.
//
// Threads: main thread, but for startBackup, which the writer's worker calls
// once the media writer runs.
class SegmentUploadPipeline {
 public:
  using BackupFactory = std::function<std::unique_ptr<SegmentBackupManager>()>;

  struct Config {
    UploadPartBuffer::Config upload;
    std::chrono::milliseconds openDelay{0};
    // Whether the initialization segment takes an index of its own; when not,
    // the first media segment is #0.
    bool initializationTakesIndex = true;
  };

  struct StartedBackup {
    std::shared_ptr<SegmentBackupManager> manager;
    std::optional<QString> id;
  };

  // `makeBackup`: the crash backup of the recording (a real one when empty).
  SegmentUploadPipeline(Config config, UploadNotificationCenter& notifications, BackupFactory makeBackup,
                        UnifiedLogger logger);
  ~SegmentUploadPipeline();

  void setUploadDelegate(std::shared_ptr<ChunkUploadDelegate> delegate);
  // The finish waits for the upload to open only until a failure is heard,
  // so the failure reaches the opener before `owner` hears it.
  void setOwnerCallbacks(UploadPartBuffer::OwnerCallbacks owner);

  // Worker: a new crash backup for the recording.
  StartedBackup startBackup() const;

  // The media writer has started, with `backup`; the upload opens after the
  // delay unless the finish has begun.
  void writerStarted(StartedBackup backup);
  void noteFinishing() { finishing_ = true; }
  // Backs the segment up, then hands it to the part buffer.
  UploadPartBuffer::Intake take(const media::MediaSegment& segment);
  // Opens the upload when it is not yet, and finishes the part buffer once
  // the upload is open (or a failure was heard, or the opener gave up).
  void finishWhenOpen(UploadCompletion completion);

  UploadPartBuffer& partBuffer() { return *partBuffer_; }
  const UploadPartBuffer& partBuffer() const { return *partBuffer_; }
  std::int64_t segmentIndex() const { return segmentIndex_; }
  bool hasInitializationSegment() const { return hasInitializationSegment_; }
  bool writerHasStarted() const { return writerHasStarted_; }

 private:
  const Config config_;
  BackupFactory makeBackup_;
  UnifiedLogger logger_;
  std::unique_ptr<UploadPartBuffer> partBuffer_;
  std::unique_ptr<UploadOpener> uploadOpener_;
  std::shared_ptr<SegmentBackupManager> segmentBackupManager_;
  std::int64_t segmentIndex_ = 0;
  bool hasInitializationSegment_ = false;
  bool writerHasStarted_ = false;
  bool finishing_ = false;
};

}  // namespace runner
