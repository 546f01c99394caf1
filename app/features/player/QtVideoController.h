#pragma once

#include "features/player/VideoController.h"
#include "utils/ClockTimer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <memory>

namespace app {

// A video controller on QMediaPlayer. The picture arrives in a QVideoSink
// and is painted by the player's own widget (a QVideoWidget would sit in a
// native window that no caption or control can cover). Thread: UI.
class QtVideoController : public VideoController {
  Q_OBJECT

 public:
  // How long initialize() waits for the media to load.
  // Played this long without a picture: the media has none.
  static constexpr qint64 kNoPictureAfterMs = 700;
  static constexpr int kLoadDeadlineMs = 30000;
  // Held at the end this long while "playing" without an end of media: ended.
  static constexpr int kEndStallMs = 1500;

  explicit QtVideoController(QUrl source, QObject* parent = nullptr);
  ~QtVideoController() override;

  void initialize(InitDone done) override;
  void play() override;
  void pause() override;
  void seekTo(qint64 positionMs, std::function<void()> done = {}) override;
  void setVolume(double volume) override;
  void setSpeed(double speed) override;
  QImage currentFrame() const override;

 private:
  void onStatus(QMediaPlayer::MediaStatus status);
  void answer(std::optional<QString> error);
  void refresh();
  void watchForEndStall();
  void markEnded();
  void reloadAfterEnd();
  void onReloaded();
  void reloadFailed();

  QUrl source_;
  // Qt 6.4's players do not come back from their end reliably: GStreamer's
  // may stop feeding its audio sink after the next seek or play and then sit
  // at the end "playing" for good; FFmpeg's may end again at once. A player
  // that reached its end gets its source set afresh before it plays again.
  bool ended_ = false;
  bool reloading_ = false;
  qint64 resumeAtMs_ = 0;
  bool resumePlaying_ = false;
  // Handed to PlayerRetirement together when this controller goes.
  std::unique_ptr<QAudioOutput> output_;
  std::unique_ptr<QVideoSink> sink_;
  std::unique_ptr<QMediaPlayer> player_;
  QVideoFrame frame_;
  InitDone done_;
  ClockTimer deadline_;
  ClockTimer endStall_;
};

}  // namespace app
