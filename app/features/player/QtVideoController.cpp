#include "features/player/QtVideoController.h"

#include "utils/Clock.h"

#include <QMediaTimeRange>

namespace app {

QtVideoController::QtVideoController(QUrl source, QObject* parent) : VideoController(parent), source_(std::move(source)) {
  player_.setAudioOutput(&output_);
  player_.setVideoSink(&sink_);
  connect(&player_, &QMediaPlayer::mediaStatusChanged, this, &QtVideoController::onStatus);
  connect(&player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& text) {
    answer(text.isEmpty() ? QStringLiteral("the media cannot be played") : text);
  });
  connect(&player_, &QMediaPlayer::playbackStateChanged, this, &QtVideoController::refresh);
  connect(&player_, &QMediaPlayer::positionChanged, this, &QtVideoController::refresh);
  connect(&player_, &QMediaPlayer::durationChanged, this, &QtVideoController::refresh);
  connect(&player_, &QMediaPlayer::bufferProgressChanged, this, &QtVideoController::refresh);
  connect(&player_, &QMediaPlayer::hasVideoChanged, this, &QtVideoController::refresh);
  connect(&sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
    frame_ = frame;
    if (frame.size() != value_.size) refresh();
    emit frameChanged();
  });
}

QtVideoController::~QtVideoController() {
  done_ = nullptr;
  player_.stop();
}

void QtVideoController::initialize(InitDone done) {
  done_ = std::move(done);
  deadline_ = Clock::current().singleShot(std::chrono::milliseconds(kLoadDeadlineMs), [this] {
    answer(QStringLiteral("timeout: the media did not load within %1 s").arg(kLoadDeadlineMs / 1000));
  });
  player_.setSource(source_);
}

void QtVideoController::onStatus(QMediaPlayer::MediaStatus status) {
  switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia:
      value_.initialized = true;
      answer(std::nullopt);
      break;
    case QMediaPlayer::InvalidMedia:
      answer(player_.errorString().isEmpty() ? QStringLiteral("invalid media") : player_.errorString());
      break;
    default:
      break;
  }
  refresh();
}

void QtVideoController::answer(std::optional<QString> error) {
  deadline_.cancel();
  if (!done_) return;
  auto done = std::move(done_);
  done_ = nullptr;
  done(std::move(error));
}

void QtVideoController::refresh() {
  const auto status = player_.mediaStatus();
  value_.playing = player_.playbackState() == QMediaPlayer::PlayingState;
  value_.buffering = status == QMediaPlayer::BufferingMedia || status == QMediaPlayer::StalledMedia;
  value_.completed = status == QMediaPlayer::EndOfMedia;
  value_.positionMs = player_.position();
  value_.durationMs = player_.duration();
  const auto ranges = player_.bufferedTimeRange().intervals();
  value_.bufferedEndMs = ranges.isEmpty() ? 0 : ranges.last().end() / 1000;
  if (frame_.isValid()) value_.size = frame_.size();
  // A picture says so at once; its absence only once the media has played a while without one.
  if (player_.hasVideo() || frame_.isValid()) {
    value_.hasVideo = true;
  } else if (value_.initialized && value_.playing && value_.positionMs > kNoPictureAfterMs && !value_.hasVideo) {
    value_.hasVideo = false;
  }
  emit changed();
}

void QtVideoController::play() { player_.play(); }
void QtVideoController::pause() { player_.pause(); }

void QtVideoController::seekTo(qint64 positionMs, std::function<void()> done) {
  const qint64 duration = player_.duration();
  player_.setPosition(duration > 0 ? qBound<qint64>(0, positionMs, duration) : qMax<qint64>(0, positionMs));
  value_.completed = false;
  refresh();
  if (done) done();
}

void QtVideoController::setVolume(double volume) {
  output_.setVolume(float(volume));
  value_.volume = volume;
  emit changed();
}

void QtVideoController::setSpeed(double speed) {
  player_.setPlaybackRate(speed);
  value_.speed = speed;
  emit changed();
}

QImage QtVideoController::currentFrame() const { return frame_.isValid() ? frame_.toImage() : QImage(); }

}  // namespace app
