#include "features/player/QtVideoController.h"

#include "utils/Clock.h"

namespace app {

QtVideoController::QtVideoController(QUrl source, QObject* parent)
    : QtVideoController(std::move(source), std::make_unique<QtPlayerHost>(true), parent) {}

QtVideoController::QtVideoController(QUrl source, std::unique_ptr<PlayerHost> host, QObject* parent)
    : VideoController(parent), source_(std::move(source)), host_(std::move(host)) {
  connect(host_.get(), &PlayerHost::statusReported, this, &QtVideoController::onStatus);
  connect(host_.get(), &PlayerHost::failed, this, [this](const QString& text) {
    if (reloading_) reloadFailed();
    answer(text.isEmpty() ? QStringLiteral("the media cannot be played") : text);
  });
  connect(host_.get(), &PlayerHost::changed, this, &QtVideoController::refresh);
  connect(host_.get(), &PlayerHost::frameChanged, this, [this] {
    const QVideoFrame& frame = host_->frame();
    // A rebuild keeps the last picture until the new pipeline sends one.
    if (reloading_ && !frame.isValid()) return;
    frame_ = frame;
    if (frame.size() != value_.size) refresh();
    emit frameChanged();
  });
}

QtVideoController::~QtVideoController() { handOver(); }

void QtVideoController::retire() {
  if (!host_) return;
  handOver();
  // Its listeners hear what a pause would have told them.
  if (!value_.playing) return;
  value_.playing = false;
  emit changed();
}

void QtVideoController::handOver() {
  if (!host_) return;
  done_ = nullptr;
  deadline_.cancel();
  endStall_.cancel();
  reloading_ = false;  // a queued reload answer finds nothing to do
  // Nothing the player says while it goes reaches this object; it goes on
  // its own thread (see QtPlayerHost).
  host_->disconnect(this);
  host_.reset();
}

void QtVideoController::initialize(InitDone done) {
  if (!host_) return;
  done_ = std::move(done);
  deadline_ = Clock::current().singleShot(std::chrono::milliseconds(kLoadDeadlineMs), [this] {
    answer(QStringLiteral("timeout: the media did not load within %1 s").arg(kLoadDeadlineMs / 1000));
  });
  host_->send({PlayerHost::Command::source, source_});
}

void QtVideoController::onStatus(const PlayerHost::Report& report) {
  const QMediaPlayer::MediaStatus status = report.status;
  if (reloading_) {
    // The old pipeline's last words.
    if (report.handled < reloadAsked_) return;
    if (status == QMediaPlayer::LoadedMedia) {
      // After the status signal: the pipeline is not seeked from inside its own report.
      QMetaObject::invokeMethod(this, &QtVideoController::onReloaded, Qt::QueuedConnection);
    } else if (status == QMediaPlayer::InvalidMedia) {
      reloadFailed();
    }
    return;
  }
  switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia:
      value_.initialized = true;
      answer(std::nullopt);
      break;
    case QMediaPlayer::EndOfMedia:
      ended_ = true;
      // A seek or a play asked before the end was known: carried out on the media opened afresh.
      if (report.handled < seekAsked_ || (report.handled < playAsked_ && playWanted_)) {
        resumeAtMs_ = report.handled < seekAsked_ ? seekTarget_ : 0;
        resumePlaying_ = playAsked_ > 0 && playWanted_;
        reloadAfterEnd();
        value_.completed = false;
        value_.playing = resumePlaying_;
        value_.positionMs = resumeAtMs_;
        emit changed();
        return;
      }
      break;
    case QMediaPlayer::InvalidMedia:
      answer(report.errorString.isEmpty() ? QStringLiteral("invalid media") : report.errorString);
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
  // A rebuilding pipeline passes through no media and position 0: the
  // listeners keep the position asked for until it plays again.
  if (reloading_) return;
  if (ended_) {
    value_.playing = false;
    value_.completed = true;
    if (value_.durationMs > 0) value_.positionMs = value_.durationMs;
    emit changed();
    return;
  }
  const PlayerHost::Report& r = host_->report();
  const auto status = r.status;
  // What was asked and not yet carried out when the report was made holds.
  const bool playPending = r.handled < playAsked_;
  const bool seekPending = r.handled < seekAsked_;
  value_.playing = playPending ? playWanted_ : r.state == QMediaPlayer::PlayingState;
  value_.buffering = status == QMediaPlayer::BufferingMedia || status == QMediaPlayer::StalledMedia;
  value_.completed = status == QMediaPlayer::EndOfMedia;
  if (seekPending) {
    value_.positionMs = seekTarget_;
  } else if (!(playPending && !playWanted_)) {
    // A pause not yet carried out keeps the position where the user paused.
    value_.positionMs = r.positionMs;
  }
  value_.durationMs = r.durationMs;
  value_.bufferedEndMs = r.bufferedEndMs;
  if (frame_.isValid()) value_.size = frame_.size();
  // A picture says so at once; its absence only once the media has played a while without one.
  if (r.hasVideo || frame_.isValid()) {
    value_.hasVideo = true;
  } else if (value_.initialized && value_.playing && value_.positionMs > kNoPictureAfterMs && !value_.hasVideo) {
    value_.hasVideo = false;
  }
  watchForEndStall();
  emit changed();
}

void QtVideoController::watchForEndStall() {
  const bool atEnd = value_.playing && value_.durationMs > 0 && value_.positionMs >= value_.durationMs;
  if (!atEnd) {
    endStall_.cancel();
    return;
  }
  if (endStall_.isActive()) return;
  endStall_ = Clock::current().singleShot(std::chrono::milliseconds(kEndStallMs), [this] {
    if (!host_ || reloading_ || ended_) return;
    const PlayerHost::Report& r = host_->report();
    if (r.state == QMediaPlayer::PlayingState && r.positionMs >= r.durationMs) markEnded();
  });
}

void QtVideoController::markEnded() {
  ended_ = true;
  refresh();
}

void QtVideoController::reloadAfterEnd() {
  reloading_ = true;
  endStall_.cancel();
  deadline_ = Clock::current().singleShot(std::chrono::milliseconds(kLoadDeadlineMs), [this] { reloadFailed(); });
  host_->send({PlayerHost::Command::source, QUrl()});
  reloadAsked_ = host_->send({PlayerHost::Command::source, source_});
}

// The media stays at its end; the next play or seek tries again.
void QtVideoController::reloadFailed() {
  if (!reloading_) return;
  deadline_.cancel();
  reloading_ = false;
  resumePlaying_ = false;
  refresh();
}

void QtVideoController::onReloaded() {
  if (!reloading_) return;
  deadline_.cancel();
  reloading_ = false;
  ended_ = false;
  if (resumeAtMs_ > 0) askSeek(resumeAtMs_);
  if (resumePlaying_) askPlaying(true);
  refresh();
}

void QtVideoController::askPlaying(bool playing) {
  playAsked_ = host_->send({playing ? PlayerHost::Command::play : PlayerHost::Command::pause});
  playWanted_ = playing;
}

void QtVideoController::askSeek(qint64 positionMs) {
  seekAsked_ = host_->send({PlayerHost::Command::position, {}, positionMs});
  seekTarget_ = positionMs;
}

// The button answers at once; the player follows on its own thread.
void QtVideoController::play() {
  if (!host_) return;
  if (!ended_ && !reloading_) {
    askPlaying(true);
    value_.playing = true;
    emit changed();
    return;
  }
  resumePlaying_ = true;
  if (!reloading_) {
    resumeAtMs_ = 0;
    reloadAfterEnd();
  }
  value_.playing = true;
  value_.completed = false;
  emit changed();
}

// The button and the position answer at once: Qt's pause can wait on the
// player's thread (GStreamer's for its video sink), which is not this one.
void QtVideoController::pause() {
  if (!host_) return;
  if (!ended_ && !reloading_) {
    askPlaying(false);
    value_.playing = false;
    emit changed();
    return;
  }
  resumePlaying_ = false;
  value_.playing = false;
  emit changed();
}

void QtVideoController::seekTo(qint64 positionMs, std::function<void()> done) {
  if (!host_) {
    if (done) done();
    return;
  }
  const qint64 duration = ended_ || reloading_ ? value_.durationMs : host_->report().durationMs;
  const qint64 target = duration > 0 ? qBound<qint64>(0, positionMs, duration) : qMax<qint64>(0, positionMs);
  value_.completed = false;
  if (ended_ || reloading_) {
    resumeAtMs_ = target;
    if (!reloading_) {
      resumePlaying_ = false;
      reloadAfterEnd();
    }
    value_.positionMs = target;
    emit changed();
  } else {
    askSeek(target);
    refresh();
  }
  if (done) done();
}

void QtVideoController::setVolume(double volume) {
  if (!host_) return;
  host_->send({PlayerHost::Command::volume, {}, 0, volume});
  value_.volume = volume;
  emit changed();
}

void QtVideoController::setSpeed(double speed) {
  if (!host_) return;
  host_->send({PlayerHost::Command::rate, {}, 0, speed});
  value_.speed = speed;
  emit changed();
}

QImage QtVideoController::currentFrame() const { return frame_.isValid() ? frame_.toImage() : QImage(); }

}  // namespace app
