#include "features/player/QtVideoController.h"

#include "utils/Clock.h"

#include <QCoreApplication>
#include <QMediaTimeRange>

#include <algorithm>
#include <deque>

namespace app {

QtVideoController::QtVideoController(QUrl source, QObject* parent)
    : VideoController(parent),
      source_(std::move(source)),
      output_(std::make_unique<QAudioOutput>()),
      sink_(std::make_unique<QVideoSink>()),
      player_(std::make_unique<QMediaPlayer>()) {
  player_->setAudioOutput(output_.get());
  player_->setVideoSink(sink_.get());
  connect(player_.get(), &QMediaPlayer::mediaStatusChanged, this, &QtVideoController::onStatus);
  connect(player_.get(), &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& text) {
    if (reloading_) reloadFailed();
    answer(text.isEmpty() ? QStringLiteral("the media cannot be played") : text);
  });
  connect(player_.get(), &QMediaPlayer::playbackStateChanged, this, &QtVideoController::refresh);
  connect(player_.get(), &QMediaPlayer::positionChanged, this, &QtVideoController::refresh);
  connect(player_.get(), &QMediaPlayer::durationChanged, this, &QtVideoController::refresh);
  connect(player_.get(), &QMediaPlayer::bufferProgressChanged, this, &QtVideoController::refresh);
  connect(player_.get(), &QMediaPlayer::hasVideoChanged, this, &QtVideoController::refresh);
  connect(sink_.get(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
    // A rebuild keeps the last picture until the new pipeline sends one.
    if (reloading_ && !frame.isValid()) return;
    frame_ = frame;
    if (frame.size() != value_.size) refresh();
    emit frameChanged();
  });
}

QtVideoController::~QtVideoController() { handOver(); }

void QtVideoController::retire() {
  if (!player_) return;
  handOver();
  // Its listeners hear what a pause would have told them.
  if (!value_.playing) return;
  value_.playing = false;
  emit changed();
}

void QtVideoController::handOver() {
  if (!player_) return;
  done_ = nullptr;
  deadline_.cancel();
  endStall_.cancel();
  reloading_ = false;  // a queued reload answer finds nothing to do
  // Nothing the player says while it goes reaches this object, and it goes
  // later, muted at once and paused a turn later (see PlayerRetirement).
  player_->disconnect(this);
  sink_->disconnect(this);
  PlayerRetirement::retire({std::move(player_), std::move(sink_), std::move(output_)});
}

void QtVideoController::initialize(InitDone done) {
  if (!player_) return;
  done_ = std::move(done);
  deadline_ = Clock::current().singleShot(std::chrono::milliseconds(kLoadDeadlineMs), [this] {
    answer(QStringLiteral("timeout: the media did not load within %1 s").arg(kLoadDeadlineMs / 1000));
  });
  player_->setSource(source_);
}

void QtVideoController::onStatus(QMediaPlayer::MediaStatus status) {
  if (reloading_) {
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
      break;
    case QMediaPlayer::InvalidMedia:
      answer(player_->errorString().isEmpty() ? QStringLiteral("invalid media") : player_->errorString());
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
  const auto status = player_->mediaStatus();
  value_.playing = player_->playbackState() == QMediaPlayer::PlayingState;
  value_.buffering = status == QMediaPlayer::BufferingMedia || status == QMediaPlayer::StalledMedia;
  value_.completed = status == QMediaPlayer::EndOfMedia;
  value_.positionMs = player_->position();
  value_.durationMs = player_->duration();
  const auto ranges = player_->bufferedTimeRange().intervals();
  value_.bufferedEndMs = ranges.isEmpty() ? 0 : ranges.last().end() / 1000;
  if (frame_.isValid()) value_.size = frame_.size();
  // A picture says so at once; its absence only once the media has played a while without one.
  if (player_->hasVideo() || frame_.isValid()) {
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
    if (!reloading_ && !ended_ && player_->playbackState() == QMediaPlayer::PlayingState &&
        player_->position() >= player_->duration()) {
      markEnded();
    }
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
  player_->setSource(QUrl());
  player_->setSource(source_);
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
  if (resumeAtMs_ > 0) player_->setPosition(resumeAtMs_);
  if (resumePlaying_) player_->play();
  refresh();
}

void QtVideoController::play() {
  if (!player_) return;
  if (!ended_ && !reloading_) {
    player_->play();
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

void QtVideoController::pause() {
  if (!player_) return;
  if (!ended_ && !reloading_) {
    player_->pause();
    return;
  }
  resumePlaying_ = false;
  value_.playing = false;
  emit changed();
}

void QtVideoController::seekTo(qint64 positionMs, std::function<void()> done) {
  if (!player_) {
    if (done) done();
    return;
  }
  const qint64 duration = ended_ || reloading_ ? value_.durationMs : player_->duration();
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
    player_->setPosition(target);
    refresh();
  }
  if (done) done();
}

void QtVideoController::setVolume(double volume) {
  if (!player_) return;
  output_->setVolume(float(volume));
  value_.volume = volume;
  emit changed();
}

void QtVideoController::setSpeed(double speed) {
  if (!player_) return;
  player_->setPlaybackRate(speed);
  value_.speed = speed;
  emit changed();
}

QImage QtVideoController::currentFrame() const { return frame_.isValid() ? frame_.toImage() : QImage(); }

// ---- retirement ----
namespace {

class Retiring;
std::deque<Retiring*>& retiring() {
  static std::deque<Retiring*> list;
  return list;
}

class Retiring : public QObject {
 public:
  explicit Retiring(PlayerRetirement::Parts parts) : parts_(std::move(parts)) {
    if (parts_.output) parts_.output->setMuted(true);
    // Paused in the next turn, not now: the sink's thread may be waiting for
    // this one to take a picture it sent while the owner was closing, and a
    // pause now would wait for that thread's wait to end (Qt's 300 ms).
    QMetaObject::invokeMethod(this, &Retiring::pause, Qt::QueuedConnection);
    // The paused picture still has to reach the sink through this thread.
    if (parts_.sink) {
      connect(parts_.sink.get(), &QVideoSink::videoFrameChanged, this, [this] {
        awaitingPicture_ = false;
        waitForQuiet();
      });
    }
    // A pipeline still loading hands its first picture over the same way.
    connect(parts_.player.get(), &QMediaPlayer::mediaStatusChanged, this, &Retiring::waitForQuiet);
    waitForQuiet();
    deadline_ = Clock::current().singleShot(std::chrono::milliseconds(PlayerRetirement::kDeadlineMs), [this] { settled(); });
  }

  // Drops the parts now, the player first: it must never outlive its sink or output.
  void finish() {
    quiet_.cancel();
    deadline_.cancel();
    auto& list = retiring();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (parts_.sink) disconnect(parts_.sink.get(), nullptr, this, nullptr);
    disconnect(parts_.player.get(), nullptr, this, nullptr);
    parts_.player.reset();
    parts_.sink.reset();
    parts_.output.reset();
    deleteLater();
  }

 private:
  void pause() {
    if (!parts_.player || settling_ || parts_.player->playbackState() != QMediaPlayer::PlayingState) return;
    // The pipeline has paused once the sink holds its paused picture: a sink
    // dropped before that would find it still playing, pause it and wait.
    awaitingPicture_ = parts_.sink && parts_.player->hasVideo();
    parts_.player->pause();
  }

  void waitForQuiet() {
    if (settling_) return;
    quiet_ = Clock::current().singleShot(std::chrono::milliseconds(PlayerRetirement::kQuietMs), [this] {
      if (parts_.player->mediaStatus() == QMediaPlayer::LoadingMedia || awaitingPicture_) {
        waitForQuiet();
      } else {
        settled();
      }
    });
  }

  void settled() {
    if (settling_) return;
    settling_ = true;
    quiet_.cancel();
    deadline_.cancel();
    nextStep();
  }

  void nextStep() {
    QMetaObject::invokeMethod(this, &Retiring::step, Qt::QueuedConnection);
  }

  // One detachment per turn: each may change the pipeline's configuration.
  void step() {
    if (!parts_.player) return;
    if (parts_.player->videoSink()) {
      parts_.player->setVideoSink(nullptr);
      nextStep();
    } else if (parts_.player->audioOutput()) {
      parts_.player->setAudioOutput(nullptr);
      nextStep();
    } else {
      finish();
    }
  }

  PlayerRetirement::Parts parts_;
  ClockTimer quiet_;
  ClockTimer deadline_;
  bool settling_ = false;
  bool awaitingPicture_ = false;
};

}  // namespace

void PlayerRetirement::retire(Parts parts) {
  if (!parts.player) return;
  static const bool hooked = [] {
    // Nothing is left to a loop that no longer turns, nor to the end of a
    // program that never ran one: a player still going then (it is paused a
    // turn late) crashed the exit of Qt's FFmpeg back end.
    if (auto* app = QCoreApplication::instance()) QObject::connect(app, &QCoreApplication::aboutToQuit, [] { finishAll(); });
    qAddPostRoutine(&PlayerRetirement::finishAll);
    return true;
  }();
  (void)hooked;
  auto& list = retiring();
  while (int(list.size()) >= kMaxRetiring) list.front()->finish();
  list.push_back(new Retiring(std::move(parts)));
}

int PlayerRetirement::count() { return int(retiring().size()); }

void PlayerRetirement::finishAll() {
  while (!retiring().empty()) retiring().front()->finish();
}

}  // namespace app
