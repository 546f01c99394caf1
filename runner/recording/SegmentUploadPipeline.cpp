/*
 * Ties the crash backup, the part buffer and the opener of one recording together. A worker makes
 * the backup in startBackup, and writerStarted installs it before the opening delay begins. From
 * then on take saves and numbers a segment before the part buffer sees it, and finishWhenOpen
 * leaves the last step to the opener. Failures come back through a wrapped owner callback.
 */
#include "runner/recording/SegmentUploadPipeline.h"

#include "runner/backup/SegmentBackupManager.h"

namespace runner {

SegmentUploadPipeline::SegmentUploadPipeline(Config config, UploadNotificationCenter& notifications,
                                             BackupFactory makeBackup, UnifiedLogger logger)
    : config_(std::move(config)), makeBackup_(std::move(makeBackup)), logger_(std::move(logger)) {
  if (!makeBackup_) makeBackup_ = [] { return std::make_unique<SegmentBackupManager>(); };
  // The opener keeps a reference to this buffer, so the buffer is built first.
  partBuffer_ = std::make_unique<UploadPartBuffer>(config_.upload, notifications);
  uploadOpener_ = std::make_unique<UploadOpener>(*partBuffer_, logger_);
  // Installs the failure hook even for an owner that never sets callbacks; without it the opener
  // would poll a failed opening until its limit.
  setOwnerCallbacks({});
}

SegmentUploadPipeline::~SegmentUploadPipeline() = default;

void SegmentUploadPipeline::setUploadDelegate(std::shared_ptr<ChunkUploadDelegate> delegate) {
  partBuffer_->setUploadDelegate(std::move(delegate));
}

void SegmentUploadPipeline::setOwnerCallbacks(UploadPartBuffer::OwnerCallbacks owner) {
  owner.didFail = [this, didFail = std::move(owner.didFail)](const UploadFailure& failure) {
    uploadOpener_->noteFailure();
    if (didFail) didFail(failure);
  };
  partBuffer_->setOwnerCallbacks(std::move(owner));
}

SegmentUploadPipeline::StartedBackup SegmentUploadPipeline::startBackup() const {
  const bool audioOnly = config_.upload.writer == UploadPartBuffer::Writer::audio;
  std::shared_ptr<SegmentBackupManager> backup = makeBackup_();
  const UploadPartBuffer::Config& upload = config_.upload;
  const std::optional<QString> backupId = backup->startNewRecording(
      upload.teamId, upload.folderId, upload.fileName,
      audioOnly ? SegmentBackupRecordingType::audioOnly : SegmentBackupRecordingType::video, upload.contentType);
  logger_.info(QStringLiteral("✅ Segment backup manager initialized for %1 with ID: %2")
                   .arg(audioOnly ? QStringLiteral("audio-only crash recovery") : QStringLiteral("crash recovery"),
                        backupId.value_or(QStringLiteral("nil"))));
  return {std::move(backup), backupId};
}

void SegmentUploadPipeline::writerStarted(StartedBackup backup) {
  segmentBackupManager_ = backup.manager;
  partBuffer_->setSegmentBackup({backup.id,
                                 [manager = backup.manager](const QString& fileId) { manager->updateFileId(fileId); },
                                 [manager = backup.manager] { manager->finalizeRecording(); }});
  writerHasStarted_ = true;
  // A finish that has begun opens the upload itself.
  if (finishing_) return;
  uploadOpener_->openAfter(config_.openDelay);
}

UploadPartBuffer::Intake SegmentUploadPipeline::take(const media::MediaSegment& segment) {
  const bool initialization = segment.type == media::MediaSegment::Type::initialization;
  if (initialization) hasInitializationSegment_ = true;
  // Read before the increment, so backup and part buffer get the same number. With
  // initializationTakesIndex false the initialization segment and the first media segment both go
  // in as 0; with it true the media follows at 1.
  const std::int64_t index = segmentIndex_;
  // Saved first: appendSegment drops segments after an overflow, and the backup is then what still
  // receives them.
  if (segmentBackupManager_) segmentBackupManager_->saveSegment(segment.data, int(segment.type), index);
  if (!initialization || config_.initializationTakesIndex) ++segmentIndex_;
  return partBuffer_->appendSegment(segment.data, index);
}

void SegmentUploadPipeline::finishWhenOpen(UploadCompletion completion) {
  uploadOpener_->whenOpen([this, completion] { partBuffer_->finish(completion); });
}

}  // namespace runner
