#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace platform::windows {

// A running application as the meeting detector looks it up.
struct RunningApplication {
  QString identifier;  // empty when the application cannot be told apart
  QString name;        // empty when it has none
  quint32 pid = 0;     // 0 when unknown
};

// A window on screen: its title (empty when it has none) and the name of
// the application that owns it (empty when unknown).
struct WindowInfo {
  QString title;
  QString ownerName;
};

// Names the desktop gives an application (a window class, a desktop-file id
// or a process name), compared without regard to case, mapped onto the
// identifier and name the caller knows it by.
struct ApplicationAlias {
  QString key;
  QString identifier;
  QString name;
};

// The running applications and the frontmost one. Thread: main thread.
class ApplicationEnvironment {
 public:
  virtual ~ApplicationEnvironment() = default;

  // One entry per application: those with a window first, in the window
  // manager's order, then those running without one.
  virtual std::vector<RunningApplication> runningApplications() = 0;
  // The application of the active window; none when there is none.
  virtual std::optional<RunningApplication> frontmostApplication() = 0;
  // The windows on screen, front to back, without the desktop and docks;
  // none when the window list cannot be read.
  virtual std::optional<std::vector<WindowInfo>> windowList() = 0;
};

}  // namespace platform::windows
