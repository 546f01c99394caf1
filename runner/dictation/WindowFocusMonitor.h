#pragma once

#include "platform/windows/ActiveWindowSource.h"
#include "timing/ClockTimer.h"

#include <QObject>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace runner {

// Which application and window have the keyboard focus (a dictation's
// context), and, while monitoring, "onWindowFocusChanged" to the app at the
// first check and at every change of application name or window title: a
// check every 0.5 s and at once when the window manager activates a window.
//
// The focused-window map: "appName" (the window's application, "Unknown"
// when none), "bundleIdentifier" (its process name, "Unknown" when none),
// "windowTitle", "ownerName" (its process name, empty when none),
// "windowNumber" (the X window id, 0 when no window is active) and "method".
// Without a window manager that reports the active window: the four keys
// "appName" and "bundleIdentifier" ("Unknown"), "windowTitle" (empty) and
// "method" "NSWorkspace". Thread: main thread.
class WindowFocusMonitor : public QObject {
  Q_OBJECT

 public:
  using Send = std::function<void(const QString& method, const QVariant& arguments)>;

  WindowFocusMonitor(platform::windows::ActiveWindowSource& windows, Send send);
  ~WindowFocusMonitor() override;

  QVariantMap getFocusedWindowInfo();
  void startWindowFocusMonitoring();
  void stopWindowFocusMonitoring();
  void checkWindowFocusChange();
  bool isMonitoring() const { return timer_.isActive(); }

 private:
  void applicationDidBecomeActive();

  platform::windows::ActiveWindowSource& windows_;
  Send send_;
  timing::ClockTimer timer_;
  // Survives stops: the first check after a restart reports only a change.
  std::optional<QVariantMap> lastFocusedWindow_;
};

}  // namespace runner
