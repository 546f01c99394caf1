#pragma once

#include <QString>

#include <functional>

namespace platform::windows {

// The window that has the keyboard focus, as the window manager reports it.
struct FocusedWindowInfo {
  // False when the display has no window manager that reports the active
  // window: every other field is then empty.
  bool reported = false;
  quint32 windowId = 0;     // 0: no window is active
  QString title;            // empty when the window has none
  QString applicationName;  // the window's class name, else its process name
  QString processName;      // the owning process's command name; empty when unknown
};

// The focused window and its changes. Thread: main thread.
class ActiveWindowSource {
 public:
  virtual ~ActiveWindowSource() = default;

  // Asks the display now.
  virtual FocusedWindowInfo focusedWindow() = 0;
  // `changed` runs on the main thread whenever the window manager names
  // another active window; an empty function stops watching.
  virtual void watchActivation(std::function<void()> changed) = 0;
};

}  // namespace platform::windows
