#pragma once

#include "features/player/PlayerHost.h"

#include <functional>
#include <memory>

class QThread;

namespace app {

// A QMediaPlayer (with its QAudioOutput, and a QVideoSink when it shows a
// picture) that lives on a thread of its own from its birth to its delete:
// made, driven and deleted there, with that thread's event loop. Qt 6.4's
// players wait on the thread they live on (GStreamer's pause and teardown
// for the video sink to hand over a picture, up to 300 ms a frame; any
// back end's pipeline shutdown, 15-70 ms and more under load): on a thread
// of their own, that wait holds no one else. Commands wait there, a later
// one replacing one of its kind still waiting (see carryOut), so nothing
// piles up while the player is busy; reports and pictures come back queued,
// the latest picture and the latest report held once, so nothing piles up
// while the UI thread is busy.
// Thread: UI.
class QtPlayerHost : public PlayerHost {
  Q_OBJECT

 public:
  explicit QtPlayerHost(bool withPicture, QObject* parent = nullptr);
  // The player goes on its own thread (see PlayerRetirement): muted in that
  // thread's next turn, paused in the one after, its parts deleted once its
  // picture settled; the thread then ends. Nothing of it reaches this
  // object from here on.
  ~QtPlayerHost() override;

  // Ends the player now, as the destructor would; commands are dropped from here on.
  void end();

  // What a player made while kMaxStuck players are stuck answers each
  // source it is given (see PlayerRetirement).
  static const QString& refusedError();

  // Runs on a player's thread just before each command reaches its player:
  // tests make a back end stick inside a call with it. Players made after
  // the call take it. Default: nothing.
  using CommandHook = std::function<void(const Command&)>;
  static void setCommandHook(CommandHook hook);

 protected:
  void carryOut(quint64 number, Command command) override;

 private:
  friend class QtPlayerCore;
  friend class PlayerRetirement;
  struct Link;
  std::shared_ptr<Link> link_;
  QObject* core_ = nullptr;  // on the player's thread; null once ended
  QThread* thread_ = nullptr;  // ends itself once the player is gone
  bool refused_ = false;  // made with kMaxStuck players stuck: no player, no thread
};

// The players' threads: those still tearing their player down, those
// given up on (stuck in their back end), and the quit that waits for them.
// Thread: UI.
class PlayerRetirement {
 public:
  // More players still tearing down than this (a back end that does not
  // finish): the UI thread waits for the oldest.
  static constexpr int kMaxRetiring = 32;
  // How long that wait lasts for one player, and the quit's for all.
  static constexpr int kStuckWaitMs = 1000;
  static constexpr int kQuitWaitMs = 15000;
  // Players given up on whose threads still run: each keeps its thread and
  // its pipeline. With this many, a new player gets neither and fails.
  static constexpr int kMaxStuck = 4;

  // Players ended and not yet deleted.
  static int count();
  // Players given up on whose threads still run.
  static int stuckCount();
  // Ends every player now (live ones too) and waits for their threads, up
  // to kQuitWaitMs: the program quits. A thread still running then is given
  // up on for good, and the process ends at exit() without the teardown
  // that thread could touch (static destructors, the libraries' exit
  // handlers): what main's own scope saved is saved by then.
  static void finishAll();

 private:
  friend class QtPlayerHost;
  friend class QtPlayerCore;
  static void started(QThread* thread, QtPlayerHost* host);
  static void ending(QtPlayerHost* host, QThread* thread);
  static void gone();
};

}  // namespace app
