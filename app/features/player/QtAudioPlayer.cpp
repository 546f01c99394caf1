/*
 * Sends audio calls as numbered commands to a host whose player runs on its own thread, and turns
 * the host's reports into change signals. An open is answered once, by a loaded status, an error
 * or the deadline, whichever comes first. Listeners hear only of differences from what was last
 * recorded here, so repeated reports stay quiet.
 */
#include "features/player/QtAudioPlayer.h"

#include "features/player/QtPlayerHost.h"

#include "utils/Clock.h"

namespace app {

QtAudioPlayer::QtAudioPlayer(QObject* parent) : AudioPlayer(parent), host_(std::make_unique<QtPlayerHost>(false)) {
  connect(host_.get(), &PlayerHost::statusReported, this, [this](const PlayerHost::Report& r) {
    if (r.status == QMediaPlayer::LoadedMedia || r.status == QMediaPlayer::BufferedMedia) answer(std::nullopt);
    if (r.status == QMediaPlayer::InvalidMedia) {
      answer(r.errorString.isEmpty() ? QStringLiteral("invalid media") : r.errorString);
    }
    report();
  });
  connect(host_.get(), &PlayerHost::changed, this, &QtAudioPlayer::report);
  connect(host_.get(), &PlayerHost::failed, this, [this](const QString& text) {
    answer(text.isEmpty() ? QStringLiteral("the audio cannot be played") : text);
  });
}

QtAudioPlayer::~QtAudioPlayer() {
  // Cleared first, so closing during a load never calls back into the opener.
  done_ = nullptr;
  deadline_.cancel();
  // The player goes on its own thread, muted there first (see QtPlayerHost).
  host_->disconnect(this);
  host_.reset();
}

void QtAudioPlayer::setUrl(const QUrl& url, Done done) {
  done_ = std::move(done);
  deadline_ = Clock::current().singleShot(std::chrono::milliseconds(kLoadDeadlineMs), [this] {
    answer(QStringLiteral("timeout: the audio did not load within %1 s").arg(kLoadDeadlineMs / 1000));
  });
  host_->send({PlayerHost::Command::source, url});
}

void QtAudioPlayer::seek(qint64 positionMs) {
  const qint64 duration = host_->report().durationMs;
  // Without a known duration only the lower bound applies: -500 becomes 0. With 60000 known, 70000
  // becomes 60000.
  const qint64 target = duration > 0 ? qBound<qint64>(0, positionMs, duration) : qMax<qint64>(0, positionMs);
  // If this seek gets number 7, report() holds back positions until handled reaches 7.
  seekAsked_ = host_->send({PlayerHost::Command::position, {}, target});
}

void QtAudioPlayer::setSpeed(double speed) {
  speed_ = speed;
  host_->send({PlayerHost::Command::rate, {}, 0, speed});
}

std::optional<qint64> QtAudioPlayer::durationMs() const {
  if (host_->report().durationMs <= 0) return std::nullopt;
  return host_->report().durationMs;
}

void QtAudioPlayer::answer(std::optional<QString> error) {
  deadline_.cancel();
  if (!done_) return;
  // Moved out and cleared before the call, so a callback that opens another source keeps its new
  // Done.
  auto done = std::move(done_);
  done_ = nullptr;
  done(std::move(error));
}

void QtAudioPlayer::report() {
  const PlayerHost::Report& r = host_->report();
  // A position from before the last seek was carried out is out of date.
  if (r.handled >= seekAsked_ && r.positionMs != positionMs_) {
    positionMs_ = r.positionMs;
    emit positionChanged(r.positionMs);
  }
  if (r.durationMs != durationMs_) {
    durationMs_ = r.durationMs;
    // A fall to 0 is recorded but not announced, so the same length coming back is announced
    // again.
    if (r.durationMs > 0) emit durationChanged(r.durationMs);
  }
  ProcessingState state = ProcessingState::idle;
  switch (r.status) {
    case QMediaPlayer::LoadingMedia: state = ProcessingState::loading; break;
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::StalledMedia: state = ProcessingState::buffering; break;
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia: state = ProcessingState::ready; break;
    case QMediaPlayer::EndOfMedia: state = ProcessingState::completed; break;
    // No media and invalid media both stay idle; the error itself goes through answer().
    default: break;
  }
  const std::pair<ProcessingState, bool> now{state, r.state == QMediaPlayer::PlayingState};
  if (state_ == now) return;
  state_ = now;
  emit stateChanged(now.first, now.second);
}

}  // namespace app
