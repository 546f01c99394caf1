#pragma once

#include <chrono>
#include <functional>

class QWidget;

namespace app {

// The first frame that the library window paints in this process: logged for
// the start-up timing, and what the first frame must not pay for waits for it.
// Thread: main thread.
class FirstLibraryFrame {
 public:
  // Watches `screen` until it first paints; only the process's first paint counts.
  static void watch(QWidget& screen);
  static bool painted();
  // Runs `callback` on the event-loop turn after the first library frame, or
  // at `deadline` on the app clock when none has come by then (the first
  // screen may be another one); at once when it was painted already. Each
  // callback runs once.
  static void whenPainted(std::chrono::milliseconds deadline, std::function<void()> callback);
};

}  // namespace app
