#pragma once

#include "runner/channels/MethodChannelHandler.h"

#include <QObject>
#include <QPointer>

namespace runner {

class MainWindow;

// Both ways: the app moves, sizes, shows and hides the main window here, and
// the runner tells the app of dock clicks and HUD buttons. Registered last.
// Holds the window weakly. Its methods come with window control.
// Thread: main thread.
class WindowControlChannel : public MethodChannelHandler {
 public:
  WindowControlChannel(const engine::BinaryMessenger::Endpoint& messenger, MainWindow& window);
  ~WindowControlChannel() override;

 private:
  QPointer<MainWindow> window_;
  QMetaObject::Connection reopened_;
};

}  // namespace runner
