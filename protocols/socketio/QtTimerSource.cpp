#include "protocols/socketio/QtTimerSource.h"

#include <QTimer>

#include <algorithm>
#include <limits>

namespace socketio {

QtTimerSource::QtTimerSource() = default;

QtTimerSource::~QtTimerSource() = default;

TimerSource::TimerId QtTimerSource::startSingleShot(std::chrono::milliseconds delay,
                                                    std::function<void()> callback) {
  const TimerId id = nextId_++;
  auto timer = std::make_unique<QTimer>();
  timer->setSingleShot(true);
  QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [this, id, callback = std::move(callback)] {
    const auto it = timers_.find(id);
    if (it == timers_.end()) return;
    // The callback may start timers or even end this source: finish with the map first.
    it->second.release()->deleteLater();
    timers_.erase(it);
    const auto run = callback;
    run();
  });
  // QTimer takes an int of milliseconds: a longer delay would wrap to a
  // negative or tiny one.
  timer->start(std::clamp(delay, std::chrono::milliseconds(0),
                          std::chrono::milliseconds(std::numeric_limits<qint32>::max())));
  timers_.emplace(id, std::move(timer));
  return id;
}

void QtTimerSource::cancel(TimerId id) { timers_.erase(id); }

}  // namespace socketio
