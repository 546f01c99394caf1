#include "features/player/QtPlayerHost.h"

#include "timing/SystemClock.h"
#include "utils/Logger.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QDeadlineTimer>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QMediaTimeRange>
#include <QMutex>
#include <QThread>
#include <QVideoSink>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

#include <unistd.h>

namespace app {

// What the player's thread and the UI thread share.
struct QtPlayerHost::Link {
  QMutex mutex;
  QtPlayerHost* host = nullptr;  // null once the host ended the player
  // Held once: a picture or a report not yet taken is replaced by the next.
  QVideoFrame frame;
  bool framePending = false;
  Report report;
  bool reportPending = false;
  // Commands not yet carried out, oldest first, and whether the player's
  // thread has been asked to take the next.
  std::deque<std::pair<quint64, Command>> commands;
  bool commandPending = false;
};

namespace {

// Commands whose latest one alone matters: a play, pause or stop, a seek, a
// speed, a volume each make an earlier one of their kind that is still
// waiting pointless.
int group(PlayerHost::Command::Kind kind) {
  using K = PlayerHost::Command;
  switch (kind) {
    case K::play:
    case K::pause:
    case K::stop: return 1;
    case K::position: return 2;
    case K::rate: return 3;
    case K::volume: return 4;
    case K::source: return 0;
  }
  return 0;
}

const Logger& log() {
  static const Logger logger(QStringLiteral("PlayerRetirement"));
  return logger;
}

QtPlayerHost::CommandHook& commandHook() {
  static QtPlayerHost::CommandHook hook;
  return hook;
}

}  // namespace

// The player itself, on its own thread. Thread: the player's.
class QtPlayerCore : public QObject {
 public:
  QtPlayerCore(std::shared_ptr<QtPlayerHost::Link> link, bool withPicture)
      : link_(std::move(link)), withPicture_(withPicture), hook_(commandHook()) {}

  void start() {
    output_ = std::make_unique<QAudioOutput>();
    if (withPicture_) sink_ = std::make_unique<QVideoSink>();
    player_ = std::make_unique<QMediaPlayer>();
    player_->setAudioOutput(output_.get());
    if (sink_) {
      player_->setVideoSink(sink_.get());
      // Straight from whichever thread the back end hands its pictures on.
      connect(
          sink_.get(), &QVideoSink::videoFrameChanged, this, [link = link_](const QVideoFrame& frame) {
            QMutexLocker lock(&link->mutex);
            if (!link->host) return;
            link->frame = frame;
            if (link->framePending) return;
            link->framePending = true;
            QMetaObject::invokeMethod(
                link->host,
                [link, host = link->host] {
                  QVideoFrame taken;
                  {
                    QMutexLocker lock(&link->mutex);
                    taken = std::move(link->frame);
                    link->frame = QVideoFrame();
                    link->framePending = false;
                  }
                  host->deliverFrame(taken);
                },
                Qt::QueuedConnection);
          },
          Qt::DirectConnection);
      connect(sink_.get(), &QVideoSink::videoFrameChanged, this, [this] {
        awaitingPicture_ = false;
        waitForQuiet();
      });
    }
    connect(player_.get(), &QMediaPlayer::mediaStatusChanged, this, [this] {
      reportStatus();
      waitForQuiet();  // a pipeline still loading hands its first picture over the same way
    });
    connect(player_.get(), &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& text) {
      QMutexLocker lock(&link_->mutex);
      if (!link_->host) return;
      QMetaObject::invokeMethod(link_->host, [host = link_->host, text] { host->deliverError(text); }, Qt::QueuedConnection);
    });
    connect(player_.get(), &QMediaPlayer::playbackStateChanged, this, [this] { reportChange(); });
    connect(player_.get(), &QMediaPlayer::hasVideoChanged, this, [this] { reportChange(); });
    connect(player_.get(), &QMediaPlayer::positionChanged, this, [this] { reportChange(); });
    connect(player_.get(), &QMediaPlayer::durationChanged, this, [this] { reportChange(); });
    connect(player_.get(), &QMediaPlayer::bufferProgressChanged, this, [this] { reportChange(); });
  }

  // The oldest waiting command, one per turn of this thread's loop; none
  // once the host ended the player.
  void takeNext() {
    std::pair<quint64, PlayerHost::Command> next;
    {
      QMutexLocker lock(&link_->mutex);
      if (!link_->host || link_->commands.empty()) {
        link_->commands.clear();
        link_->commandPending = false;
        return;
      }
      next = std::move(link_->commands.front());
      link_->commands.pop_front();
      if (link_->commands.empty()) {
        link_->commandPending = false;
      } else {
        QMetaObject::invokeMethod(this, [this] { takeNext(); }, Qt::QueuedConnection);
      }
    }
    run(next.first, next.second);
  }

  void run(quint64 number, const PlayerHost::Command& c) {
    // Reports made while it runs already tell of it.
    handled_ = number;
    if (hook_) hook_(c);
    using K = PlayerHost::Command;
    switch (c.kind) {
      case K::source: player_->setSource(c.url); break;
      case K::play: player_->play(); break;
      case K::pause: player_->pause(); break;
      case K::stop: player_->stop(); break;
      case K::position: player_->setPosition(c.ms); break;
      case K::rate: player_->setPlaybackRate(c.value); break;
      case K::volume: output_->setVolume(float(c.value)); break;
    }
    reportChange();
  }

  // Silent in this turn and paused in the next (a picture the sink sent may
  // still wait for this thread to take it, and a pause now would wait for
  // that wait: Qt's 300 ms a frame). Once its picture has settled (no frame
  // for kQuietMs, kDeadlineMs at the latest) it loses its sink, then its
  // output, then goes itself, each in a turn of its own: a sink dropped
  // before the paused picture arrived found it playing, paused it and
  // waited the same way. The player's thread runs on real time, as the
  // player does.
  void end() {
    ending_ = true;
    if (output_) output_->setMuted(true);
    QMetaObject::invokeMethod(this, [this] { pauseToEnd(); }, Qt::QueuedConnection);
    deadline_ = clock_.singleShot(std::chrono::milliseconds(kDeadlineMs), [this] { settled(); });
  }

  static constexpr int kQuietMs = 150;
  static constexpr int kDeadlineMs = 1000;

 private:
  void pauseToEnd() {
    if (player_->playbackState() == QMediaPlayer::PlayingState) {
      awaitingPicture_ = sink_ && player_->hasVideo();
      player_->pause();
    }
    waitForQuiet();
  }

  // Each picture or status change while it ends starts the quiet wait afresh.
  void waitForQuiet() {
    if (!ending_ || settling_) return;
    quiet_ = clock_.singleShot(std::chrono::milliseconds(kQuietMs), [this] {
      if (player_->mediaStatus() == QMediaPlayer::LoadingMedia || awaitingPicture_) {
        waitForQuiet();
      } else {
        settled();
      }
    });
  }

  void settled() {
    if (settling_) return;
    settling_ = true;
    quiet_.cancel();
    deadline_.cancel();
    nextStep();
  }

  void nextStep() { QMetaObject::invokeMethod(this, [this] { step(); }, Qt::QueuedConnection); }

  // One detachment per turn: each may change the pipeline's configuration.
  void step() {
    if (player_->videoSink()) {
      player_->setVideoSink(nullptr);
      nextStep();
    } else if (player_->audioOutput()) {
      player_->setAudioOutput(nullptr);
      nextStep();
    } else {
      finish();
    }
  }

  void finish() {
    disconnect(player_.get(), nullptr, this, nullptr);
    if (sink_) disconnect(sink_.get(), nullptr, this, nullptr);
    player_.reset();
    sink_.reset();
    output_.reset();
    PlayerRetirement::gone();
    deleteLater();
    thread()->quit();
  }

  PlayerHost::Report make() {
    PlayerHost::Report r;
    r.status = player_->mediaStatus();
    r.state = player_->playbackState();
    r.positionMs = player_->position();
    r.durationMs = player_->duration();
    const auto ranges = player_->bufferedTimeRange().intervals();
    r.bufferedEndMs = ranges.isEmpty() ? 0 : ranges.last().end() / 1000;
    r.hasVideo = player_->hasVideo();
    r.errorString = player_->errorString();
    r.handled = handled_;
    r.serial = ++serial_;
    return r;
  }

  // Every status change goes over on its own, in order.
  void reportStatus() {
    const PlayerHost::Report r = make();
    QMutexLocker lock(&link_->mutex);
    if (!link_->host) return;
    QMetaObject::invokeMethod(link_->host, [host = link_->host, r] { host->deliver(r, true); }, Qt::QueuedConnection);
  }

  void reportChange() {
    const PlayerHost::Report r = make();
    QMutexLocker lock(&link_->mutex);
    link_->report = r;
    if (link_->reportPending || !link_->host) return;
    link_->reportPending = true;
    QMetaObject::invokeMethod(
        link_->host,
        [link = link_, host = link_->host] {
          PlayerHost::Report taken;
          {
            QMutexLocker lock(&link->mutex);
            taken = link->report;
            link->reportPending = false;
          }
          host->deliver(taken, false);
        },
        Qt::QueuedConnection);
  }

  std::shared_ptr<QtPlayerHost::Link> link_;
  bool withPicture_;
  const QtPlayerHost::CommandHook hook_;
  timing::SystemClock clock_;
  timing::ClockTimer quiet_;
  timing::ClockTimer deadline_;
  bool ending_ = false;
  bool settling_ = false;
  bool awaitingPicture_ = false;
  quint64 handled_ = 0;
  quint64 serial_ = 0;
  std::unique_ptr<QAudioOutput> output_;
  std::unique_ptr<QVideoSink> sink_;
  std::unique_ptr<QMediaPlayer> player_;
};

QtPlayerHost::QtPlayerHost(bool withPicture, QObject* parent)
    : PlayerHost(parent), link_(std::make_shared<Link>()) {
  // The media back end and its device list are made here, on the UI thread,
  // and not on the first player's thread, which ends with its player.
  static const bool devicesMade = [] {
    (void)QMediaDevices::defaultAudioOutput();
    return true;
  }();
  (void)devicesMade;
  if (PlayerRetirement::stuckCount() >= PlayerRetirement::kMaxStuck) {
    // Each stuck player holds a thread and a pipeline for good: past the
    // cap a new one is not made, and this one says so to whoever opens media.
    refused_ = true;
    log().warning(QStringLiteral("A player was not made: %1 players are stuck in the media back end")
                      .arg(PlayerRetirement::stuckCount()));
    return;
  }
  auto* thread = new QThread;
  thread->setObjectName(QStringLiteral("player"));
  auto* core = new QtPlayerCore(link_, withPicture);
  core->moveToThread(thread);
  link_->host = this;
  thread->start();
  QMetaObject::invokeMethod(core, [core] { core->start(); }, Qt::QueuedConnection);
  core_ = core;
  thread_ = thread;
  PlayerRetirement::started(thread, this);
}

QtPlayerHost::~QtPlayerHost() { end(); }

void QtPlayerHost::end() {
  if (!core_) return;
  {
    QMutexLocker lock(&link_->mutex);
    link_->host = nullptr;
    link_->frame = QVideoFrame();
    link_->commands.clear();
  }
  auto* core = static_cast<QtPlayerCore*>(core_);
  core_ = nullptr;
  QMetaObject::invokeMethod(core, [core] { core->end(); }, Qt::QueuedConnection);
  PlayerRetirement::ending(this, thread_);
}

const QString& QtPlayerHost::refusedError() {
  static const QString text = QStringLiteral("Media playback is not responding. Try again later, or restart Vantrel.");
  return text;
}

void QtPlayerHost::setCommandHook(CommandHook hook) { commandHook() = std::move(hook); }

// The player carries out one command at a time, and a seek can take it a
// second (GStreamer waits for a state change first) or more: commands given
// faster than that, a drag's seeks, wait here, and a later one of the same
// kind replaces an earlier one still waiting since the last source. What
// waits is thus at most one of each kind behind each source, and the
// controllers send sources only to open and to reopen (one at a time).
void QtPlayerHost::carryOut(quint64 number, Command command) {
  if (refused_ && command.kind == Command::source) {
    QMetaObject::invokeMethod(this, [this] { deliverError(refusedError()); }, Qt::QueuedConnection);
    return;
  }
  if (!core_) return;
  QMutexLocker lock(&link_->mutex);
  auto& waiting = link_->commands;
  if (const int kind = group(command.kind)) {
    for (auto it = waiting.end(); it != waiting.begin();) {
      --it;
      if (it->second.kind == Command::source) break;
      if (group(it->second.kind) == kind) {
        waiting.erase(it);
        break;
      }
    }
  }
  waiting.emplace_back(number, std::move(command));
  if (link_->commandPending) return;
  link_->commandPending = true;
  auto* core = static_cast<QtPlayerCore*>(core_);
  QMetaObject::invokeMethod(core, [core] { core->takeNext(); }, Qt::QueuedConnection);
}

// ---- retirement ----
namespace {

std::vector<QThread*>& threads() {
  static std::vector<QThread*> list;
  return list;
}
std::vector<QtPlayerHost*>& live() {
  static std::vector<QtPlayerHost*> list;
  return list;
}
// Ended, still tearing down, not given up on.
std::vector<QThread*>& endingThreads() {
  static std::vector<QThread*> list;
  return list;
}
// Given up on, still running.
std::vector<QThread*>& stuckThreads() {
  static std::vector<QThread*> list;
  return list;
}
std::atomic<int> endingCount{0};
// A quit gave up on the stuck threads: later quits do not wait for them again.
bool quitGaveUp = false;

void forget(QThread* thread) {
  for (auto* list : {&threads(), &endingThreads(), &stuckThreads()}) {
    list->erase(std::remove(list->begin(), list->end(), thread), list->end());
  }
}

bool contains(const std::vector<QThread*>& list, QThread* thread) {
  return std::find(list.begin(), list.end(), thread) != list.end();
}

// Runs first at exit(), before every static destructor and exit handler
// registered before the quit gave up (Qt's, the media back ends', the sound
// server library's): a stuck player's thread could touch any of them. The
// process then ends with exit()'s status.
void endWithoutTeardown(int status, void*) {
  int running = 0;
  for (QThread* thread : stuckThreads()) running += thread->isRunning() ? 1 : 0;
  if (running == 0) return;
  std::fprintf(stdout, "Player threads still stuck in the media back end: %d; the process ends without its exit teardown\n",
               running);
  std::fflush(nullptr);
  ::_exit(status);
}

}  // namespace

void PlayerRetirement::started(QThread* thread, QtPlayerHost* host) {
  static const bool hooked = [] {
    // Nothing is left to a loop that no longer turns, nor to the end of a
    // program that never ran one: a player still going then crashed the
    // exit of Qt's FFmpeg back end.
    if (auto* app = QCoreApplication::instance()) QObject::connect(app, &QCoreApplication::aboutToQuit, [] { finishAll(); });
    qAddPostRoutine(&PlayerRetirement::finishAll);
    return true;
  }();
  (void)hooked;
  threads().push_back(thread);
  live().push_back(host);
  QObject::connect(thread, &QThread::finished, thread, [thread] {
    forget(thread);
    thread->deleteLater();
  });
}

void PlayerRetirement::ending(QtPlayerHost* host, QThread* thread) {
  auto& list = live();
  list.erase(std::remove(list.begin(), list.end(), host), list.end());
  ++endingCount;
  endingThreads().push_back(thread);
  // Only a back end that does not finish its teardown gets here (a flood of
  // opens ends each player within its own teardown's time): this thread
  // waits for the oldest rather than let stuck players pile up.
  while (int(endingThreads().size()) > kMaxRetiring) {
    QThread* oldest = endingThreads().front();
    endingThreads().erase(endingThreads().begin());
    if (oldest->wait(QDeadlineTimer(kStuckWaitMs))) {
      forget(oldest);
      delete oldest;
      continue;
    }
    // Stuck in its back end: left to itself (its thread still ends if it
    // ever can), and counted against kMaxStuck until then.
    stuckThreads().push_back(oldest);
    log().warning(QStringLiteral("A closed player did not end within %1 s: given up on (%2 stuck)")
                      .arg(kStuckWaitMs / 1000.0)
                      .arg(stuckThreads().size()));
  }
}

void PlayerRetirement::gone() { --endingCount; }

int PlayerRetirement::count() { return endingCount.load(); }

int PlayerRetirement::stuckCount() { return int(stuckThreads().size()); }

void PlayerRetirement::finishAll() {
  const std::vector<QtPlayerHost*> hosts = live();
  for (QtPlayerHost* host : hosts) host->end();
  const std::vector<QThread*> list = threads();
  endingThreads().clear();
  // The quit waits a bounded time: a thread stuck in its back end is left
  // running (and its QThread alive) rather than hang the exit.
  QDeadlineTimer deadline(kQuitWaitMs);
  for (QThread* thread : list) {
    const bool givenUp = quitGaveUp && contains(stuckThreads(), thread);
    if (!thread->wait(givenUp ? QDeadlineTimer(0) : deadline)) continue;
    forget(thread);
    delete thread;
  }
  int added = 0;
  for (QThread* thread : threads()) {
    if (contains(stuckThreads(), thread)) continue;
    stuckThreads().push_back(thread);
    ++added;
  }
  if (stuckThreads().empty() || (quitGaveUp && added == 0)) return;
  log().severe(QStringLiteral("%1 player threads did not end within %2 s of the quit (stuck in the media back end): "
                              "given up on; the process ends without its exit teardown")
                   .arg(stuckThreads().size())
                   .arg(kQuitWaitMs / 1000));
  static const bool registered = on_exit(&endWithoutTeardown, nullptr) == 0;
  (void)registered;
  quitGaveUp = true;
}

}  // namespace app
