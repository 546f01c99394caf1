#pragma once

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QVideoSink>

#include <memory>

namespace app {

// Where a Qt media player goes when its owner is done with it, so that its
// teardown never holds the UI thread. Qt 6.4's GStreamer player, destroyed
// while it plays, pauses its pipeline and waits on the UI thread while its
// video sink waits on the same thread to hand over the paused picture: each
// such teardown stood still for about 300 ms, until the sink gave up. A
// retired player is muted and paused at once; once its picture has settled
// (no frame for kQuietMs, kDeadlineMs at the latest) it loses its sink, then
// its output, then goes itself, each in a turn of its own. Everything stays on
// the UI thread: the player's timers and back end are tied to the thread that
// made it. Thread: UI.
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

}  // namespace app
