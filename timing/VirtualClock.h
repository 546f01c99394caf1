#pragma once

#include "timing/Clock.h"

#include <memory>
#include <optional>
#include <vector>

namespace timing {

// Test time: stands still until advance() moves it, then fires the timers
// that fall due on the way, in due order (equal times in start order), each
// with now() at its own due time. Timers that callbacks start fire as well
// when they fall due within the step. Qt events that callbacks post run
// when the test runs the event loop, not inside advance().
class VirtualClock : public Clock {
 public:
  // Starts at a fixed whole second, so runs are reproducible.
  VirtualClock();
  explicit VirtualClock(const QDateTime& start);
  ~VirtualClock() override;

  QDateTime now() const override;
  ClockTimer singleShot(std::chrono::milliseconds delay, std::function<void()> callback) override;
  ClockTimer repeating(std::chrono::milliseconds interval, std::function<void()> callback) override;

  void advance(std::chrono::milliseconds step);
  void advanceTo(const QDateTime& when);

  int pendingTimers() const;
  // When the next timer falls due, if any is pending.
  std::optional<QDateTime> nextDue() const;

 private:
  struct Entry;
  class Backend;

  ClockTimer start(std::chrono::milliseconds delay, std::chrono::milliseconds interval,
                   std::function<void()> callback);
  std::shared_ptr<Entry> nextEntryDueBy(qint64 limitMs) const;
  void prune();

  qint64 nowMs_;
  quint64 nextSequence_ = 0;
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace timing
