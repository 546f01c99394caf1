#pragma once

#include "platform/windows/ActiveWindowSource.h"
#include "platform/windows/ApplicationEnvironment.h"

#include <QHash>

#include <memory>
#include <optional>
#include <vector>

struct xcb_connection_t;

class QSocketNotifier;

namespace platform::windows {

// The focused window from the window manager's EWMH root properties:
// _NET_ACTIVE_WINDOW, then the window's _NET_WM_NAME (WM_NAME when absent),
// WM_CLASS and _NET_WM_PID, whose /proc/<pid>/comm names the owner. Changes
// come as property notifications of the root, read by a socket notifier of
// the main thread's event loop on a connection of their own.
//
// The running applications are the owners of the window manager's client
// windows (_NET_CLIENT_LIST, by WM_CLASS and _NET_WM_PID), then the processes
// in /proc whose command name an alias names (applications with no window);
// the frontmost is the owner of _NET_ACTIVE_WINDOW. An owner that an alias
// names takes the alias's identifier and name, any other its window class.
// These reads pipeline their requests on a connection kept for them. A
// window's class and pid are read once, when it is first listed (another
// program may hold thousands of windows), and the alias its class names
// looked up then; a window owner's command name is read once per call. The
// scan of /proc reads a new process's name at once and a known one's every
// few calls: a process that runs another program is seen under its new name
// within four calls.
// Thread: main thread.
class EwmhActiveWindowSource : public ActiveWindowSource, public ApplicationEnvironment {
 public:
  explicit EwmhActiveWindowSource(std::vector<ApplicationAlias> aliases = {});
  ~EwmhActiveWindowSource() override;

  FocusedWindowInfo focusedWindow() override;
  void watchActivation(std::function<void()> changed) override;

  std::vector<RunningApplication> runningApplications() override;
  std::optional<RunningApplication> frontmostApplication() override;
  // The clients of _NET_CLIENT_LIST_STACKING in the server's stacking order,
  // viewable windows only, _NET_WM_NAME else WM_NAME.
  std::optional<std::vector<WindowInfo>> windowList() override;

 private:
  struct Owner {
    QString instance;   // WM_CLASS, first part
    QString className;  // WM_CLASS, second part
    quint32 pid = 0;
    QString command;
    // The alias the class (else the instance) names, looked up once.
    std::optional<ApplicationAlias> classAlias;
  };
  void readNotifications();
  void stopWatching();
  xcb_connection_t* queryConnection();
  // Command names by pid, each read once in one call.
  struct CommandNames {
    QHash<quint32, QString> names;
    const QString& of(quint32 pid);
  };
  void learnOwners(const std::vector<std::uint32_t>& windows);
  std::vector<Owner> owners(const std::vector<std::uint32_t>& windows);
  void forgetOtherWindows(const std::vector<std::uint32_t>& listed);
  RunningApplication application(const Owner& owner) const;
  RunningApplication application(const Owner& owner, const QString& command) const;
  std::optional<ApplicationAlias> aliasOfClass(const Owner& owner) const;

  QHash<QString, ApplicationAlias> aliases_;  // by lower-cased key
  // By the first 15 characters of the lower-cased key: the kernel keeps no
  // more of a command name.
  QHash<QString, ApplicationAlias> processAliases_;
  // Class and pid by window, for the windows last listed (and those asked about since).
  QHash<std::uint32_t, Owner> knownOwners_;
  // The client list as last read: while it stays the same nothing is forgotten.
  std::vector<std::uint32_t> lastListed_;
  // Command names by pid from the scans of /proc.
  static constexpr std::uint32_t kProcessRereadScans = 4;
  QHash<quint32, QString> processNames_;
  std::uint32_t processScan_ = 0;
  xcb_connection_t* queryConnection_ = nullptr;
  std::uint32_t queryRoot_ = 0;
  std::uint32_t clientListAtom_ = 0;
  std::uint32_t activeWindowAtom_ = 0;
  std::uint32_t pidAtom_ = 0;
  std::uint32_t stackingAtom_ = 0;
  std::uint32_t nameAtom_ = 0;
  std::uint32_t utf8Atom_ = 0;
  std::uint32_t typeAtom_ = 0;
  std::uint32_t desktopTypeAtom_ = 0;
  std::uint32_t dockTypeAtom_ = 0;

  xcb_connection_t* watchConnection_ = nullptr;
  std::uint32_t activeAtom_ = 0;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void()> changed_;
};

}  // namespace platform::windows
