#include "runner/recording/LocalRecordingWriter.h"

#include "platform/media/MediaWriter.h"
#include "runner/recording/LiveAudioMixer.h"
#include "timing/Clock.h"

#include <QDir>
#include <QFileInfo>

namespace runner {
namespace {

constexpr int kFramesPerSecond = 24;
// The encoder gives the last picture one frame's length.
constexpr std::int64_t kFrameNs = 1'000'000'000 / kFramesPerSecond;

// The local file's encoder: 1.8 Mbit/s High profile with B-frames, a key
// frame at least every 36 frames; audio is the mono mix.
media::MediaWriter::Config localEncoderSettings(const QSize& size, bool hasAudio) {
  media::VideoEncoderSettings video;
  video.width = size.width();
  video.height = size.height();
  video.averageBitRate = 1'800'000;
  video.expectedSourceFrameRate = kFramesPerSecond;
  video.maxKeyFrameInterval = 36;
  video.maxKeyFrameIntervalDuration = 0.0;
  video.allowFrameReordering = true;
  media::MediaWriter::Config config{video, std::nullopt};
  if (hasAudio) config.audio = media::AudioEncoderSettings{48000, 1, 96000};
  return config;
}

}  // namespace

LocalRecordingWriter::LocalRecordingWriter(Config config, QObject* parent)
    : QObject(parent), config_(std::move(config)) {}

LocalRecordingWriter::~LocalRecordingWriter() {
  worker_.stop();
}

std::optional<QString> LocalRecordingWriter::start() {
  const QFileInfo file(config_.filePath);
  if (!QDir().mkpath(file.absolutePath())) return QStringLiteral("cannot create the folder %1").arg(file.absolutePath());
  const bool hasAudio = config_.hasSystemAudio || config_.hasMicrophone;
  writer_ = media::MediaWriter::create(localEncoderSettings(config_.videoSize, hasAudio));
  QString error;
  if (!writer_->addFileOutput(config_.filePath, true, &error)) return error;
  if (!writer_->start()) return writer_->error();
  LiveAudioMixer::Config mix;
  mix.placement = LiveAudioMixer::Placement::videoBaseline;
  mix.hasSystemAudio = config_.hasSystemAudio;
  mix.hasMicrophone = config_.hasMicrophone;
  mix.logger = UnifiedLogger(QStringLiteral("com.vantrel.recorder"), QStringLiteral("LocalRecordingWriter"));
  mixer_ = std::make_unique<LiveAudioMixer>(std::move(mix), static_cast<MixedAudioSink&>(*this), timing::Clock::current());
  return std::nullopt;
}

void LocalRecordingWriter::appendVideo(const VideoSampleBuffer& frame) {
  if (!queuedFrames_.tryEnter()) return;
  worker_.post([this, frame = frame]() mutable {
    if (config_.beforeEachPicture) config_.beforeEachPicture();
    appendVideoOnWorker(frame);
    // The grabber's buffer is free before the room is: the next grab may reuse it.
    frame.pixels = QByteArray();
    queuedFrames_.leave();
  });
}

void LocalRecordingWriter::appendAudio(const AudioSampleBuffer& buffer) {
  worker_.post([this, buffer] { if (mixer_) mixer_->append(AudioSource::system, buffer); });
}

void LocalRecordingWriter::appendMicrophoneAudio(const AudioSampleBuffer& buffer) {
  worker_.post([this, buffer] { if (mixer_) mixer_->append(AudioSource::mic, buffer); });
}

bool LocalRecordingWriter::isWriting() const {
  return writer_ && writer_->status() == media::MediaWriter::Status::writing;
}

void LocalRecordingWriter::appendMixedBlock(std::int64_t startFrame, std::span<const float> samples) {
  writer_->appendAudio(startFrame, samples);
}

void LocalRecordingWriter::appendVideoOnWorker(const VideoSampleBuffer& frame) {
  if (!isWriting() || frame.pixels.isEmpty()) return;
  if (!firstFrameNs_) {
    firstFrameNs_ = frame.presentationTimeNs;
    mixer_->setBaseline(frame.presentationTimeNs);
  }
  const std::int64_t timeNs = frame.presentationTimeNs - *firstFrameNs_;
  if (lastFrameTimeNs_ && timeNs <= *lastFrameTimeNs_) return;  // the encoder needs rising times
  if (appendPicture(*writer_, frame, timeNs / 1000)) {
    lastFrameTimeNs_ = timeNs;
    ++frames_;
  }
}

void LocalRecordingWriter::finish(std::function<void(LocalFileResult)> completion) {
  worker_.post([this, completion = std::move(completion)]() mutable {
    LocalFileResult result = finishOnWorker();
    QMetaObject::invokeMethod(this, [completion, result] { completion(result); }, Qt::QueuedConnection);
  });
}

LocalFileResult LocalRecordingWriter::finishOnWorker() {
  LocalFileResult result;
  result.path = config_.filePath;
  if (!writer_) {
    result.error = QStringLiteral("the file was never started");
  } else {
    // The sound lasts as long as the picture, to the last frame's end, and
    // is cut there.
    const std::int64_t endNs = lastFrameTimeNs_ ? *lastFrameTimeNs_ + kFrameNs : 0;
    if (mixer_) mixer_->finish(LiveAudioMixer::frameAfterBaseline(endNs));
    const bool finished = writer_->finish(endNs / 1000);
    if (!finished) result.error = writer_->error();
    if (frames_ == 0 && !result.error) result.error = QStringLiteral("no video frame was recorded");
  }
  const QFileInfo file(config_.filePath);
  result.exists = file.exists();
  result.size = result.exists ? file.size() : 0;
  result.videoFrames = frames_;
  if (!result.error && result.size == 0) result.error = QStringLiteral("the file is empty");
  return result;
}

}  // namespace runner
