#pragma once

#include "platform/input/RawKeyEvent.h"

#include <QObject>

#include <functional>

namespace platform::input {

// Sees every key press and release of the display, whichever window has the
// focus, the runner's own included. Never consumes an event.
class GlobalKeyMonitor {
 public:
  using Handler = std::function<void(const RawKeyEvent&)>;

  virtual ~GlobalKeyMonitor() = default;

  // Starts watching; `handler` runs on the thread of `context`, in key order,
  // until stop(). `context` must outlive the run (stop first). False (and nothing watched) when
  // the display offers no global key events. A running monitor is restarted.
  virtual bool start(QObject* context, Handler handler) = 0;
  // Returns once no further event will be delivered.
  virtual void stop() = 0;
  virtual bool isRunning() const = 0;
};

}  // namespace platform::input
