#include "features/player/PlayerRetirement.h"

#include "utils/Clock.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

#include <deque>

namespace app {
namespace {

class Retiring;
std::deque<Retiring*>& retiring() {
  static std::deque<Retiring*> list;
  return list;
}

class Retiring : public QObject {
 public:
  explicit Retiring(PlayerRetirement::Parts parts) : parts_(std::move(parts)) {
    if (parts_.output) parts_.output->setMuted(true);
    if (parts_.player->playbackState() == QMediaPlayer::PlayingState) parts_.player->pause();
    // The paused picture still has to reach the sink through this thread.
    if (parts_.sink) connect(parts_.sink.get(), &QVideoSink::videoFrameChanged, this, &Retiring::waitForQuiet);
    // A pipeline still loading hands its first picture over the same way.
    connect(parts_.player.get(), &QMediaPlayer::mediaStatusChanged, this, &Retiring::waitForQuiet);
    waitForQuiet();
    deadline_ = Clock::current().singleShot(std::chrono::milliseconds(PlayerRetirement::kDeadlineMs), [this] { settled(); });
  }

  // Drops the parts now, the player first: it must never outlive its sink or output.
  void finish() {
    quiet_.cancel();
    deadline_.cancel();
    auto& list = retiring();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (parts_.sink) disconnect(parts_.sink.get(), nullptr, this, nullptr);
    disconnect(parts_.player.get(), nullptr, this, nullptr);
    parts_.player.reset();
    parts_.sink.reset();
    parts_.output.reset();
    deleteLater();
  }

 private:
  void waitForQuiet() {
    if (settling_) return;
    quiet_ = Clock::current().singleShot(std::chrono::milliseconds(PlayerRetirement::kQuietMs), [this] {
      if (parts_.player->mediaStatus() == QMediaPlayer::LoadingMedia) {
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

  void nextStep() {
    QMetaObject::invokeMethod(this, &Retiring::step, Qt::QueuedConnection);
  }

  // One detachment per turn: each may change the pipeline's configuration.
  void step() {
    if (!parts_.player) return;
    if (parts_.player->videoSink()) {
      parts_.player->setVideoSink(nullptr);
      nextStep();
    } else if (parts_.player->audioOutput()) {
      parts_.player->setAudioOutput(nullptr);
      nextStep();
    } else {
      finish();
    }
  }

  PlayerRetirement::Parts parts_;
  ClockTimer quiet_;
  ClockTimer deadline_;
  bool settling_ = false;
};

}  // namespace

void PlayerRetirement::retire(Parts parts) {
  if (!parts.player) return;
  static const bool hooked = [] {
    // Nothing is left to a loop that no longer turns.
    if (auto* app = QCoreApplication::instance()) QObject::connect(app, &QCoreApplication::aboutToQuit, [] { finishAll(); });
    return true;
  }();
  (void)hooked;
  auto& list = retiring();
  while (int(list.size()) >= kMaxRetiring) list.front()->finish();
  list.push_back(new Retiring(std::move(parts)));
}

int PlayerRetirement::count() { return int(retiring().size()); }

void PlayerRetirement::finishAll() {
  while (!retiring().empty()) retiring().front()->finish();
}

}  // namespace app
