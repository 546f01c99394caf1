#include "timing/SystemClock.h"

#include <QTimer>

#include <algorithm>
#include <limits>

namespace timing {
namespace {

using std::chrono::milliseconds;
using Steady = std::chrono::steady_clock;

// QTimer takes an int of milliseconds (about 24.8 days); longer waits, such
// as the refresh of a token that lives for months, are armed in steps.
constexpr milliseconds kLongestStep{std::numeric_limits<int>::max()};

class QtTimerBackend : public ClockTimer::Backend {
 public:
  QtTimerBackend(milliseconds delay, milliseconds interval, std::function<void()> callback)
      : interval_(interval), callback_(std::move(callback)), timer_(new QTimer) {
    timer_->setSingleShot(true);
    // A coarse timer may be off by 5 % of its interval: an hour on a day.
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, [this] { onTimeout(); });
    deadline_ = Steady::now() + std::max(delay, milliseconds(0));
    arm();
  }

  ~QtTimerBackend() override { cancel(); }

  void cancel() override {
    active_ = false;
    if (timer_) {
      timer_->stop();
      // The timer may be inside its own timeout signal right now.
      timer_->deleteLater();
      timer_ = nullptr;
    }
  }

  bool isActive() const override { return active_; }

 private:
  void arm() {
    // Rounded up: a wait cut down to whole milliseconds fires early and
    // would then re-arm at 0 ms, spinning until the deadline.
    const auto left = std::chrono::ceil<milliseconds>(deadline_ - Steady::now());
    timer_->start(std::clamp(left, milliseconds(0), kLongestStep));
  }

  void onTimeout() {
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

  milliseconds interval_;  // 0: single-shot
  std::function<void()> callback_;
  QTimer* timer_;
  Steady::time_point deadline_;
  bool active_ = true;
};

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
