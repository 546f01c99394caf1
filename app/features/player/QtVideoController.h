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

// Where a Qt media player (a video's or an audio's) goes when its owner is
// done with it, so that its teardown never holds the UI thread. Qt 6.4's
// GStreamer player, destroyed while it plays, pauses its pipeline and waits
// on the UI thread while its video sink waits on the same thread to hand over
// the paused picture: each such teardown stood still for about 300 ms, until
// the sink gave up. A retired player is muted at once and paused in the next
// turn, once this thread took any picture the sink was waiting to hand over
// (a pause meeting that wait stands still the same way). Once its picture has
// settled (no frame for kQuietMs, kDeadlineMs at the latest) it loses its
// sink, then its output, then goes itself, each in a turn of its own.
// Everything stays on the UI thread: the player's timers and back end are
// tied to the thread that made it. Thread: UI.
class PlayerRetirement {
 public:
  static constexpr int kQuietMs = 150;
  static constexpr int kDeadlineMs = 1000;
  // More than this at once (a flood of opens): the oldest goes at once.
  static constexpr int kMaxRetiring = 4;

  struct Parts {
    std::unique_ptr<QMediaPlayer> player;
    std::unique_ptr<QVideoSink> sink;      // may be null
    std::unique_ptr<QAudioOutput> output;  // may be null
  };

  // The parts are no one else's from here on; nothing of the caller may still listen to them.
  static void retire(Parts parts);
  // Players retired and not yet gone.
  static int count();
  // Tears every retired player down now (the program quits).
  static void finishAll();
};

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
  // Hands the player to PlayerRetirement now instead of at the delete.
  void retire() override;

 private:
  void handOver();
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
  // Handed to PlayerRetirement together when this controller goes or
  // retires; null from then on.
  std::unique_ptr<QAudioOutput> output_;
  std::unique_ptr<QVideoSink> sink_;
  std::unique_ptr<QMediaPlayer> player_;
  QVideoFrame frame_;
  InitDone done_;
  ClockTimer deadline_;
  ClockTimer endStall_;
};

}  // namespace app
