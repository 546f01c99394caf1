#pragma once

#include "features/player/AudioPlayer.h"
#include "utils/ClockTimer.h"

#include <QAudioOutput>
#include <QMediaPlayer>

#include <memory>

namespace app {

// An audio player on QMediaPlayer. Its player goes through PlayerRetirement
// (muted at once, torn down over later turns), so closing it never waits on
// this thread for the back end. Thread: UI.
class QtAudioPlayer : public AudioPlayer {
  Q_OBJECT

 public:
  static constexpr int kLoadDeadlineMs = 30000;

  explicit QtAudioPlayer(QObject* parent = nullptr);
  ~QtAudioPlayer() override;

  void setUrl(const QUrl& url, Done done) override;
  void play() override { player_->play(); }
  void pause() override { player_->pause(); }
  void stop() override { player_->stop(); }
  void seek(qint64 positionMs) override {
    const qint64 duration = player_->duration();
    player_->setPosition(duration > 0 ? qBound<qint64>(0, positionMs, duration) : qMax<qint64>(0, positionMs));
  }
  void setVolume(double volume) override { output_->setVolume(float(volume)); }
  void setSpeed(double speed) override { player_->setPlaybackRate(speed); }
  std::optional<qint64> durationMs() const override;
  double speed() const override { return player_->playbackRate(); }

 private:
  void answer(std::optional<QString> error);
  void report();

  // Handed to PlayerRetirement together when this player goes.
  std::unique_ptr<QAudioOutput> output_;
  std::unique_ptr<QMediaPlayer> player_;
  Done done_;
  ClockTimer deadline_;
};

}  // namespace app
