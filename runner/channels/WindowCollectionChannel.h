#pragma once

#include "runner/channels/MethodChannelHandler.h"

class QWidget;

namespace runner {

// Lets the main window appear on every desktop (workspace). Thread: main thread.
class WindowCollectionChannel : public MethodChannelHandler {
 public:
  WindowCollectionChannel(const engine::BinaryMessenger::Endpoint& messenger, QWidget& mainWindow);

 private:
  void setCanJoinAllSpaces(const engine::MethodResult& result);

  QWidget& mainWindow_;
};

}  // namespace runner
