#pragma once

#include "features/player/AudioPlayer.h"
#include "utils/ClockTimer.h"

#include <QAudioOutput>
#include <QMediaPlayer>

namespace app {

// An audio player on QMediaPlayer. Thread: UI.
class QtAudioPlayer : public AudioPlayer {
  Q_OBJECT

 public:
  static constexpr int kLoadDeadlineMs = 30000;

  explicit QtAudioPlayer(QObject* parent = nullptr);
  ~QtAudioPlayer() override;

  void setUrl(const QUrl& url, Done done) override;
  void play() override { player_.play(); }
  void pause() override { player_.pause(); }
  void stop() override { player_.stop(); }
  void seek(qint64 positionMs) override {
    const qint64 duration = player_.duration();
    player_.setPosition(duration > 0 ? qBound<qint64>(0, positionMs, duration) : qMax<qint64>(0, positionMs));
  }
  void setVolume(double volume) override { output_.setVolume(float(volume)); }
  void setSpeed(double speed) override { player_.setPlaybackRate(speed); }
  std::optional<qint64> durationMs() const override;
  double speed() const override { return player_.playbackRate(); }

 private:
  void answer(std::optional<QString> error);
  void report();

  // The player goes first: it must never outlive its output.
  QAudioOutput output_;
  QMediaPlayer player_;
  Done done_;
  ClockTimer deadline_;
};

}  // namespace app
