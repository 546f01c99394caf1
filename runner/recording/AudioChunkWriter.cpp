/*
 * Mixes incoming system and microphone audio, encodes it into segments and feeds these to the
 * upload pipeline. Buffers are posted to the serial worker, where the first usable one creates the
 * media writer; the mixer then calls back into this object as its sink, which hands mixed blocks
 * to the writer. Finished segments are queued to the main thread for the pipeline. Finishing takes
 * the same route, worker first and main thread second, so it falls behind the audio and segments
 * queued before it.
 */
#include "runner/recording/AudioChunkWriter.h"

#include "platform/media/MediaWriter.h"
#include "runner/recording/LiveAudioMixer.h"
#include "timing/Clock.h"


namespace runner {
namespace {

SegmentUploadPipeline::Config pipelineConfig(const AudioChunkWriter::Config& config) {
  return {.upload = {.writer = UploadPartBuffer::Writer::audio,
                     .teamId = config.teamId,
                     .folderId = config.folderId,
                     .fileName = config.fileName,
                     .contentType = config.contentType},
          .openDelay = AudioChunkWriter::kUploadOpenDelay,
          .initializationTakesIndex = false};
}

}  // namespace

AudioChunkWriter::AudioChunkWriter(Config config, UploadNotificationCenter& notifications, BackupFactory makeBackup,
                                   QObject* parent)
    : QObject(parent),
      config_(std::move(config)),
      logger_(QStringLiteral("com.vantrel.recorder"), QStringLiteral("AudioChunkWriter")),
      pipeline_(pipelineConfig(config_), notifications, std::move(makeBackup), logger_) {
  LiveAudioMixer::Config mix;
  mix.placement = LiveAudioMixer::Placement::firstBuffer;
  mix.hasMicrophone = config_.hasMicrophone;
  mix.logger = logger_;
  mixer_ = std::make_unique<LiveAudioMixer>(std::move(mix), static_cast<MixedAudioSink&>(*this),
                                            timing::Clock::current());
}

// The worker stops first because its jobs use both the writer and the mixer. The mixer also holds
// this object as its sink, so both go while this object is still whole.
AudioChunkWriter::~AudioChunkWriter() {
  mixerQueue_.stop();
  writer_.reset();
  mixer_.reset();
}

void AudioChunkWriter::onWorker(std::function<void()> job) {
  mixerQueue_.post(std::move(job));
}

// Queued even when called on the main thread, so jobs keep their order. Qt drops those still
// pending when this object is destroyed.
void AudioChunkWriter::onMain(std::function<void()> job) {
  QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
}

void AudioChunkWriter::setUploadDelegate(std::shared_ptr<ChunkUploadDelegate> delegate) {
  pipeline_.setUploadDelegate(std::move(delegate));
}

void AudioChunkWriter::setTimeBase(std::int64_t startNs) {
  onWorker([this, startNs] { mixer_->setBaseline(startNs); });
}

// The job holds its own copy of the buffer, since the caller's may be gone by the time the worker
// runs.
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
  // Checked before the writer is made, so a recording of nothing but unusable buffers never starts
  // a writer or an upload.
  if (buffer.planes.empty() || buffer.sampleRate <= 0 || buffer.channelCount <= 0) return;
  if (!writer_) initializeWriter();
  // A writer that did not start drops everything: no segment, no upload.
  if (!isWriting()) return;
  mixer_->append(microphone ? AudioSource::mic : AudioSource::system, buffer);
}

// Runs once, on the first usable buffer. After a failure writer_ stays set, so later buffers do
// not try again; isWriting() turns them away. Rate and channel count must match the mixer's mono
// 48 kHz output.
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
  // The backup is started here on the worker, and only its result travels to the main thread,
  // where the pipeline learns that the writer runs.
  onMain([this, backup = pipeline_.startBackup()] { pipeline_.writerStarted(backup); });
}

void AudioChunkWriter::handleSegment(const media::MediaSegment& segment) {
  using Type = media::MediaSegment::Type;
  const qsizetype size = segment.data.size();
  if (segment.type == Type::initialization) {
    logger_.info(QString::asprintf("Received audio init segment, size: %lld bytes", (long long)size));
  } else if (segment.type == Type::separable) {
    logger_.info(QString::asprintf("Received audio media segment #%lld, size: %lld bytes", (long long)pipeline_.segmentIndex(),
                                   (long long)size));
  } else {
    return;
  }
  pipeline_.take(segment);
}

void AudioChunkWriter::finishRecording(UploadCompletion completion) {
  pipeline_.noteFinishing();
  onWorker([this, completion] { finishOnWorker(completion); });
}

void AudioChunkWriter::finishOnWorker(UploadCompletion completion) {
  // Must come before the end time is read, as finishing the mixer can still add blocks and move
  // the mix frame on.
  mixer_->finish();
  // The end is in microseconds: 480,000 frames * 1,000,000 / 48,000 = 10,000,000, or 10 s.
  // Multiplying first matters, because 1,000,000 / 48,000 truncates to 20 and would give 9.6 s.
  if (writer_ && isWriting()) {
    // The file ends with the last mixed block.
    writer_->finish(mixer_->currentMixFrame() * 1'000'000 / 48'000);
  }
  // Queued behind every segment the writer made, so the final part holds them.
  onMain([this, completion] {
    // Without audio nothing was written and no upload is opened; a stop soon
    // after the first audio comes before the open: the last part needs it.
    if (!pipeline_.writerHasStarted()) {
      pipeline_.partBuffer().finish(completion);
      return;
    }
    pipeline_.finishWhenOpen(completion);
  });
}

}  // namespace runner
