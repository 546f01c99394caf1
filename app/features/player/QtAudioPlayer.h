#pragma once

#include "features/player/AudioPlayer.h"
#include "features/player/PlayerHost.h"
#include "utils/ClockTimer.h"

#include <memory>

namespace app {

// An audio player on QMediaPlayer. The player lives on a thread of its own
// (QtPlayerHost), so neither a command nor closing it waits on this thread
// for the back end; what it reports comes a little after. Thread: UI.
class QtAudioPlayer : public AudioPlayer {
  Q_OBJECT

 public:
  static constexpr int kLoadDeadlineMs = 30000;

  explicit QtAudioPlayer(QObject* parent = nullptr);
  ~QtAudioPlayer() override;

  void setUrl(const QUrl& url, Done done) override;
  void play() override { host_->send({PlayerHost::Command::play}); }
  void pause() override { host_->send({PlayerHost::Command::pause}); }
  void stop() override { host_->send({PlayerHost::Command::stop}); }
  void seek(qint64 positionMs) override;
  void setVolume(double volume) override { host_->send({PlayerHost::Command::volume, {}, 0, volume}); }
  void setSpeed(double speed) override;
  std::optional<qint64> durationMs() const override;
  double speed() const override { return speed_; }

 private:
  void answer(std::optional<QString> error);
  void report();

  std::unique_ptr<PlayerHost> host_;
  double speed_ = 1.0;
  quint64 seekAsked_ = 0;
  // What was last told to the listeners.
  std::optional<qint64> positionMs_;
  qint64 durationMs_ = 0;
  std::optional<std::pair<ProcessingState, bool>> state_;
  Done done_;
  ClockTimer deadline_;
};

}  // namespace app
