#include "runner/recording/AudioChunkWriter.h"

#include "platform/media/MediaWriter.h"
#include "runner/backup/SegmentBackupManager.h"
#include "runner/recording/LiveAudioMixer.h"
#include "timing/Clock.h"


namespace runner {

AudioChunkWriter::AudioChunkWriter(Config config, UploadNotificationCenter& notifications, BackupFactory makeBackup,
                                   QObject* parent)
    : QObject(parent),
      config_(std::move(config)),
      logger_(QStringLiteral("com.vantrel.recorder"), QStringLiteral("AudioChunkWriter")),
      makeBackup_(std::move(makeBackup)) {
  if (!makeBackup_) makeBackup_ = [] { return std::make_unique<SegmentBackupManager>(); };
  UploadPartBuffer::Config upload;
  upload.writer = UploadPartBuffer::Writer::audio;
  upload.teamId = config_.teamId;
  upload.folderId = config_.folderId;
  upload.fileName = config_.fileName;
  upload.contentType = config_.contentType;
  partBuffer_ = std::make_unique<UploadPartBuffer>(std::move(upload), notifications);
  uploadOpener_ = std::make_unique<UploadOpener>(*partBuffer_, logger_);
  // The finish waits for the upload to open only until a failure is heard.
  partBuffer_->setOwnerCallbacks({{}, [this](const UploadFailure&) { uploadOpener_->noteFailure(); }});

  LiveAudioMixer::Config mix;
  mix.placement = LiveAudioMixer::Placement::firstBuffer;
  mix.hasMicrophone = config_.hasMicrophone;
  mix.logger = logger_;
  mixer_ = std::make_unique<LiveAudioMixer>(std::move(mix), static_cast<MixedAudioSink&>(*this),
                                            timing::Clock::current());
}

AudioChunkWriter::~AudioChunkWriter() {
  mixerQueue_.stop();
  writer_.reset();
  mixer_.reset();
}

void AudioChunkWriter::onWorker(std::function<void()> job) {
  mixerQueue_.post(std::move(job));
}

void AudioChunkWriter::onMain(std::function<void()> job) {
  QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
}

void AudioChunkWriter::setUploadDelegate(std::shared_ptr<ChunkUploadDelegate> delegate) {
  partBuffer_->setUploadDelegate(std::move(delegate));
}

void AudioChunkWriter::setTimeBase(std::int64_t startNs) {
  onWorker([this, startNs] { mixer_->setBaseline(startNs); });
}

void AudioChunkWriter::appendAudio(const AudioSampleBuffer& buffer) {
  onWorker([this, buffer] { appendOnWorker(false, buffer); });
}

void AudioChunkWriter::appendMicrophoneAudio(const AudioSampleBuffer& buffer) {
  onWorker([this, buffer] { appendOnWorker(true, buffer); });
}

bool AudioChunkWriter::isWriting() const { return writer_ && writer_->status() == media::MediaWriter::Status::writing; }

void AudioChunkWriter::appendMixedBlock(std::int64_t startFrame, std::span<const float> samples) {
  writer_->appendAudio(startFrame, samples);
}

void AudioChunkWriter::appendOnWorker(bool microphone, const AudioSampleBuffer& buffer) {
  if (buffer.planes.empty() || buffer.sampleRate <= 0 || buffer.channelCount <= 0) return;
  if (!writer_) initializeWriter();
  // A writer that did not start drops everything: no segment, no upload.
  if (!isWriting()) return;
  mixer_->append(microphone ? AudioSource::mic : AudioSource::system, buffer);
}

void AudioChunkWriter::initializeWriter() {
  media::AudioEncoderSettings audio;
  audio.sampleRate = 48000;
  audio.channels = 1;
  audio.bitRate = 96000;
  writer_ = media::MediaWriter::create(media::MediaWriter::Config{std::nullopt, audio});
  QString error;
  const auto output = writer_->addSegmentOutput(
      kSegmentInterval, [this](media::MediaSegment segment) { onMain([this, segment] { handleSegment(segment); }); },
      &error);
  if (!output || !writer_->start()) {
    logger_.error(QStringLiteral("Failed to start writing: %1").arg(output ? writer_->error() : error));
    return;
  }
  logger_.info(QString::asprintf("✅ Audio-only fMP4 writer initialized (segment interval: %fs)", kSegmentInterval));
  std::shared_ptr<SegmentBackupManager> backup = makeBackup_();
  const std::optional<QString> backupId = backup->startNewRecording(
      config_.teamId, config_.folderId, config_.fileName, SegmentBackupRecordingType::audioOnly, config_.contentType);
  logger_.info(QStringLiteral("✅ Segment backup manager initialized for audio-only crash recovery with ID: %1")
                   .arg(backupId.value_or(QStringLiteral("nil"))));
  onMain([this, backup, backupId] { writerStarted(backup, backupId); });
}

void AudioChunkWriter::writerStarted(std::shared_ptr<SegmentBackupManager> backup, std::optional<QString> backupId) {
  segmentBackupManager_ = backup;
  partBuffer_->setSegmentBackup({backupId, [backup](const QString& fileId) { backup->updateFileId(fileId); },
                                 [backup] { backup->finalizeRecording(); }});
  writerHasStarted_ = true;
  // A finish that has begun opens the upload itself.
  if (finishing_) return;
  uploadOpener_->openAfter(kUploadOpenDelay);
}

void AudioChunkWriter::handleSegment(const media::MediaSegment& segment) {
  using Type = media::MediaSegment::Type;
  const qsizetype size = segment.data.size();
  if (segment.type == Type::initialization) {
    hasInitializationSegment_ = true;
    logger_.info(QString::asprintf("Received audio init segment, size: %lld bytes", (long long)size));
  } else if (segment.type == Type::separable) {
    logger_.info(QString::asprintf("Received audio media segment #%lld, size: %lld bytes", (long long)segmentIndex_,
                                   (long long)size));
  } else {
    return;
  }
  const std::int64_t index = segmentIndex_;
  if (segmentBackupManager_) segmentBackupManager_->saveSegment(segment.data, int(segment.type), index);
  // The initialization segment is not counted: the first media segment is #0.
  if (segment.type == Type::separable) ++segmentIndex_;
  partBuffer_->appendSegment(segment.data, index);
}

void AudioChunkWriter::finishRecording(UploadCompletion completion) {
  finishing_ = true;
  onWorker([this, completion] { finishOnWorker(completion); });
}

void AudioChunkWriter::finishOnWorker(UploadCompletion completion) {
  mixer_->finish();
  if (writer_ && isWriting()) {
    // The file ends with the last mixed block.
    writer_->finish(mixer_->currentMixFrame() * 1'000'000 / 48'000);
  }
  // Queued behind every segment the writer made, so the final part holds them.
  onMain([this, completion] {
    // Without audio nothing was written and no upload is opened; a stop soon
    // after the first audio comes before the open: the last part needs it.
    if (!writerHasStarted_) {
      partBuffer_->finish(completion);
      return;
    }
    uploadOpener_->whenOpen([this, completion] { partBuffer_->finish(completion); });
  });
}

}  // namespace runner
