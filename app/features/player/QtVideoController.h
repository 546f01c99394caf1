#pragma once

#include "features/player/PlayerHost.h"
#include "features/player/QtPlayerHost.h"
#include "features/player/VideoController.h"
#include "utils/ClockTimer.h"

#include <QUrl>
#include <QVideoFrame>

#include <memory>

namespace app {

// A video controller on QMediaPlayer. The player lives on a thread of its
// own (QtPlayerHost): nothing asked of it here waits for it. The picture
// arrives in a QVideoSink there and is painted by the player's own widget
// (a QVideoWidget would sit in a native window that no caption or control
// can cover). What the player reports comes a little later than what was
// asked of it: play, pause and seeks answer at once with what was asked,
// and a report older than the asking does not undo that. Thread: UI.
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
  // On a given player (tests script one).
  QtVideoController(QUrl source, std::unique_ptr<PlayerHost> host, QObject* parent = nullptr);
  ~QtVideoController() override;

  void initialize(InitDone done) override;
  void play() override;
  void pause() override;
  void seekTo(qint64 positionMs, std::function<void()> done = {}) override;
  void setVolume(double volume) override;
  void setSpeed(double speed) override;
  QImage currentFrame() const override;
  // Ends the player now (see QtPlayerHost) instead of at the delete.
  void retire() override;

 private:
  void handOver();
  void askPlaying(bool playing);
  void askSeek(qint64 positionMs);
  void onStatus(const PlayerHost::Report& report);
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
  // What was asked last, until the player's reports have caught up with it.
  quint64 playAsked_ = 0;
  bool playWanted_ = false;
  quint64 seekAsked_ = 0;
  qint64 seekTarget_ = 0;
  // The reload's new source: statuses reported before it are the old pipeline's.
  quint64 reloadAsked_ = 0;
  // Null once this controller retired.
  std::unique_ptr<PlayerHost> host_;
  QVideoFrame frame_;
  InitDone done_;
  ClockTimer deadline_;
  ClockTimer endStall_;
};

}  // namespace app
