#pragma once

#include "platform/windows/ActiveWindowSource.h"

#include <memory>

struct xcb_connection_t;

class QSocketNotifier;

namespace platform::windows {

// The focused window from the window manager's EWMH root properties:
// _NET_ACTIVE_WINDOW, then the window's _NET_WM_NAME (WM_NAME when absent),
// WM_CLASS and _NET_WM_PID, whose /proc/<pid>/comm names the owner. Changes
// come as property notifications of the root, read by a socket notifier of
// the main thread's event loop on a connection of their own.
// Thread: main thread.
class EwmhActiveWindowSource : public ActiveWindowSource {
 public:
  EwmhActiveWindowSource();
  ~EwmhActiveWindowSource() override;

  FocusedWindowInfo focusedWindow() override;
  void watchActivation(std::function<void()> changed) override;

 private:
  void readNotifications();
  void stopWatching();

  xcb_connection_t* watchConnection_ = nullptr;
  std::uint32_t activeAtom_ = 0;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::function<void()> changed_;
};

}  // namespace platform::windows
