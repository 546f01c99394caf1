#pragma once

#include "runner/channels/MethodChannelHandler.h"
#include "runner/channels/WindowControlServices.h"
#include "runner/dictation/DictationHotkeyMonitor.h"
#include "runner/dictation/GlobalPaste.h"
#include "runner/dictation/WindowFocusMonitor.h"
#include "runner/hud/HUDRouter.h"

#include <QObject>
#include <QPointer>

namespace runner {

class MainWindow;

// Both ways: the app shows, hides, sizes, raises and places the main window
// here, checks the accessibility trust, drives the dictation hot key, the
// paste into the focused window, the focus watch and the floating panels;
// the runner tells the app of visibility, hot-key presses, focus changes,
// dock clicks and panel buttons. Registered last. Every runner-to-app call
// of these facilities goes through this one channel.
//
// Geometry ("animateWindowSize", "getWindowBounds") is in the screen space
// of ScreenSpace.h: points, origin at the bottom-left corner of the primary
// screen, y upwards, (x, y) the frame's bottom-left corner; the frame is the
// window's outer rectangle. Holds the window weakly. Thread: main thread.
class WindowControlChannel : public MethodChannelHandler {
 public:
  WindowControlChannel(const engine::BinaryMessenger::Endpoint& messenger, MainWindow& window,
                       WindowControlServices services);
  ~WindowControlChannel() override;

  DictationHotkeyMonitor& hotkeys() { return hotkeys_; }
  GlobalPaste& paste() { return paste_; }
  WindowFocusMonitor& focus() { return focus_; }
  HUDRouter& huds() { return huds_; }

 private:
  void send(const QString& method, const QVariant& arguments) const;
  void addWindowMethods();
  void addInputMethods();
  void addHUDMethods();

  QPointer<MainWindow> window_;
  WindowControlServices services_;
  DictationHotkeyMonitor hotkeys_;
  GlobalPaste paste_;
  WindowFocusMonitor focus_;
  HUDRouter huds_;
  QMetaObject::Connection reopened_;
  QMetaObject::Connection visibility_;
};

}  // namespace runner
