#include "features/player/QtAudioPlayer.h"

#include "features/player/QtVideoController.h"

#include "utils/Clock.h"

namespace app {

QString AudioPlayer::stateName(ProcessingState state) {
  switch (state) {
    case ProcessingState::idle: return QStringLiteral("idle");
    case ProcessingState::loading: return QStringLiteral("loading");
    case ProcessingState::buffering: return QStringLiteral("buffering");
    case ProcessingState::ready: return QStringLiteral("ready");
    case ProcessingState::completed: return QStringLiteral("completed");
  }
  return {};
}

QtAudioPlayer::QtAudioPlayer(QObject* parent)
    : AudioPlayer(parent), output_(std::make_unique<QAudioOutput>()), player_(std::make_unique<QMediaPlayer>()) {
  player_->setAudioOutput(output_.get());
  connect(player_.get(), &QMediaPlayer::positionChanged, this, &AudioPlayer::positionChanged);
  connect(player_.get(), &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
    if (ms > 0) emit durationChanged(ms);
  });
  connect(player_.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
    if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) answer(std::nullopt);
    if (status == QMediaPlayer::InvalidMedia) {
      answer(player_->errorString().isEmpty() ? QStringLiteral("invalid media") : player_->errorString());
    }
    report();
  });
  connect(player_.get(), &QMediaPlayer::playbackStateChanged, this, &QtAudioPlayer::report);
  connect(player_.get(), &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& text) {
    answer(text.isEmpty() ? QStringLiteral("the audio cannot be played") : text);
  });
}

QtAudioPlayer::~QtAudioPlayer() {
  done_ = nullptr;
  deadline_.cancel();
  // A stop here waited on this thread for the pipeline to pause (up to
  // hundreds of ms under load); the retirement mutes it at once instead.
  player_->disconnect(this);
  PlayerRetirement::retire({std::move(player_), nullptr, std::move(output_)});
}

void QtAudioPlayer::setUrl(const QUrl& url, Done done) {
  done_ = std::move(done);
  deadline_ = Clock::current().singleShot(std::chrono::milliseconds(kLoadDeadlineMs), [this] {
    answer(QStringLiteral("timeout: the audio did not load within %1 s").arg(kLoadDeadlineMs / 1000));
  });
  player_->setSource(url);
}

std::optional<qint64> QtAudioPlayer::durationMs() const {
  if (player_->duration() <= 0) return std::nullopt;
  return player_->duration();
}

void QtAudioPlayer::answer(std::optional<QString> error) {
  deadline_.cancel();
  if (!done_) return;
  auto done = std::move(done_);
  done_ = nullptr;
  done(std::move(error));
}

void QtAudioPlayer::report() {
  ProcessingState state = ProcessingState::idle;
  switch (player_->mediaStatus()) {
    case QMediaPlayer::LoadingMedia: state = ProcessingState::loading; break;
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::StalledMedia: state = ProcessingState::buffering; break;
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia: state = ProcessingState::ready; break;
    case QMediaPlayer::EndOfMedia: state = ProcessingState::completed; break;
    default: break;
  }
  emit stateChanged(state, player_->playbackState() == QMediaPlayer::PlayingState);
}

}  // namespace app
