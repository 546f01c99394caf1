/*
 * Simulates time with a millisecond counter and a list of shared entries. Starting a timer adds an
 * entry and returns a handle that refers to it weakly. Advancing repeatedly picks the earliest due
 * entry, moves the counter to it and runs its callback. Cancelling just marks the entry done;
 * pruning removes it later.
 */
#include "timing/VirtualClock.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace timing {

using std::chrono::milliseconds;

struct VirtualClock::Entry {
  qint64 dueMs = 0;
  quint64 sequence = 0;
  milliseconds interval{0};  // 0: single-shot
  std::function<void()> callback;
  bool done = false;  // fired (single-shot) or cancelled
};

class VirtualClock::Backend : public ClockTimer::Backend {
 public:
  explicit Backend(std::weak_ptr<Entry> entry) : entry_(std::move(entry)) {}
  void cancel() override {
    if (auto entry = entry_.lock()) entry->done = true;
  }
  bool isActive() const override {
    auto entry = entry_.lock();
    return entry && !entry->done;
  }

 private:
  // Weak, so a handle may outlive the clock or its pruned entry; it then reads as inactive.
  std::weak_ptr<Entry> entry_;
};

VirtualClock::VirtualClock() : VirtualClock(QDateTime(QDate(2025, 1, 6), QTime(9, 0), Qt::UTC)) {}

VirtualClock::VirtualClock(const QDateTime& start) : nowMs_(start.toMSecsSinceEpoch()) {}

VirtualClock::~VirtualClock() = default;

QDateTime VirtualClock::now() const { return QDateTime::fromMSecsSinceEpoch(nowMs_, Qt::UTC); }

ClockTimer VirtualClock::singleShot(milliseconds delay, std::function<void()> callback) {
  return start(delay, milliseconds(0), std::move(callback));
}

ClockTimer VirtualClock::repeating(milliseconds interval, std::function<void()> callback) {
  // A zero interval would fire forever within one advance().
  const milliseconds step = std::max(interval, milliseconds(1));
  return start(step, step, std::move(callback));
}

ClockTimer VirtualClock::start(milliseconds delay, milliseconds interval, std::function<void()> callback) {
  auto entry = std::make_shared<Entry>();
  entry->dueMs = nowMs_ + std::max<qint64>(delay.count(), 0);
  entry->sequence = nextSequence_++;
  entry->interval = interval;
  entry->callback = std::move(callback);
  entries_.push_back(entry);
  return ClockTimer(std::make_unique<Backend>(entry));
}

void VirtualClock::advance(milliseconds step) {
  if (step.count() > 0) advanceTo(QDateTime::fromMSecsSinceEpoch(nowMs_ + step.count(), Qt::UTC));
}

void VirtualClock::advanceTo(const QDateTime& when) {
  const qint64 targetMs = when.toMSecsSinceEpoch();
  while (auto entry = nextEntryDueBy(targetMs)) {
    nowMs_ = std::max(nowMs_, entry->dueMs);
    // The callback may cancel or destroy its own handle: run a copy.
    auto callback = entry->callback;
    // State is settled before the callback runs, so a cancel from inside it sticks and a fired
    // single shot already reads as inactive.
    if (entry->interval.count() > 0) {
      // Counts from the due time, not the target: a 10 ms timer started at 0 and advanced by 35
      // fires at 10, 20 and 30, leaving 40 due.
      entry->dueMs += entry->interval.count();
      // A fresh number queues it behind timers already waiting for the same millisecond.
      entry->sequence = nextSequence_++;
    } else {
      entry->done = true;
    }
    prune();
    callback();
  }
  // A target in the past, or a callback that advanced further itself, must not turn time back.
  nowMs_ = std::max(nowMs_, targetMs);
  prune();
}

int VirtualClock::pendingTimers() const {
  return int(std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return !e->done; }));
}

std::optional<QDateTime> VirtualClock::nextDue() const {
  auto entry = nextEntryDueBy(std::numeric_limits<qint64>::max());
  if (!entry) return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(entry->dueMs, Qt::UTC);
}

std::shared_ptr<VirtualClock::Entry> VirtualClock::nextEntryDueBy(qint64 limitMs) const {
  std::shared_ptr<Entry> best;
  for (const auto& entry : entries_) {
    if (entry->done || entry->dueMs > limitMs) continue;
    // Earlier due time wins, then the lower sequence: (50, 3) comes before (50, 7) but after (40,
    // 9).
    if (!best || std::tie(entry->dueMs, entry->sequence) < std::tie(best->dueMs, best->sequence)) best = entry;
  }
  return best;
}

void VirtualClock::prune() {
  std::erase_if(entries_, [](const auto& e) { return e->done; });
}

}  // namespace timing
