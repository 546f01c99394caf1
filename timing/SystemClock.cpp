#include "timing/SystemClock.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QThreadStorage>
#include <QTimerEvent>

#include <algorithm>
#include <limits>

namespace timing {
namespace {

using std::chrono::milliseconds;
using Steady = std::chrono::steady_clock;

// QTimer takes an int of milliseconds (about 24.8 days); longer waits, such
// as the refresh of a token that lives for months, are armed in steps.
constexpr milliseconds kLongestStep{std::numeric_limits<int>::max()};

class QtTimerBackend;

// One object a thread fires every clock timer of that thread from: a timer
// is an id of the thread's event dispatcher, not an object of its own made,
// connected and deleted later (a deferred delete per single shot woke the
// event loop once more for every piece of a stream).
class TimerHost final : public QObject {
 public:
  // The calling thread's; deleted when that thread ends.
  static TimerHost* current() {
    static QThreadStorage<TimerHost*> hosts;
    if (!hosts.hasLocalData()) hosts.setLocalData(new TimerHost);
    return hosts.localData();
  }

  // 0 when the thread cannot run timers (Qt says why).
  int arm(QtTimerBackend* backend, milliseconds wait) {
    const int id = startTimer(wait, Qt::PreciseTimer);
    if (id != 0) armed_.insert(id, backend);
    return id;
  }

  void disarm(int id) {
    if (armed_.remove(id)) killTimer(id);
  }

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  QHash<int, QtTimerBackend*> armed_;
};

class QtTimerBackend : public ClockTimer::Backend {
 public:
  QtTimerBackend(milliseconds delay, milliseconds interval, std::function<void()> callback)
      : interval_(interval), callback_(std::move(callback)), host_(TimerHost::current()) {
    deadline_ = Steady::now() + std::max(delay, milliseconds(0));
    arm();
  }

  ~QtTimerBackend() override { cancel(); }

  void cancel() override {
    active_ = false;
    disarm();
  }

  bool isActive() const override { return active_; }

  void onTimeout() {
    // A dispatcher timer repeats: each wait is armed anew from the deadline.
    disarm();
    if (Steady::now() < deadline_) {
      arm();
      return;
    }
    // The callback may destroy this backend: copy it and touch nothing after.
    auto callback = callback_;
    if (interval_ > milliseconds(0)) {
      deadline_ = std::max(deadline_ + interval_, Steady::now());
      arm();
    } else {
      active_ = false;
    }
    callback();
  }

 private:
  void arm() {
    if (!host_) return;
    // Rounded up: a wait cut down to whole milliseconds fires early and
    // would then re-arm at 0 ms, spinning until the deadline.
    const auto left = std::chrono::ceil<milliseconds>(deadline_ - Steady::now());
    timerId_ = host_->arm(this, std::clamp(left, milliseconds(0), kLongestStep));
  }

  void disarm() {
    if (timerId_ != 0 && host_) host_->disarm(timerId_);
    timerId_ = 0;
  }

  milliseconds interval_;  // 0: single-shot
  std::function<void()> callback_;
  // Gone once its thread has ended: nothing fires any more.
  QPointer<TimerHost> host_;
  int timerId_ = 0;
  Steady::time_point deadline_;
  bool active_ = true;
};

void TimerHost::timerEvent(QTimerEvent* event) {
  const auto found = armed_.constFind(event->timerId());
  if (found == armed_.constEnd()) {
    killTimer(event->timerId());
    return;
  }
  found.value()->onTimeout();
}

}  // namespace

QDateTime SystemClock::now() const { return QDateTime::currentDateTimeUtc(); }

ClockTimer SystemClock::singleShot(milliseconds delay, std::function<void()> callback) {
  return ClockTimer(std::make_unique<QtTimerBackend>(delay, milliseconds(0), std::move(callback)));
}

ClockTimer SystemClock::repeating(milliseconds interval, std::function<void()> callback) {
  // A zero interval would make it single-shot; fire on every turn instead.
  return ClockTimer(std::make_unique<QtTimerBackend>(interval, std::max(interval, milliseconds(1)),
                                                     std::move(callback)));
}

}  // namespace timing
