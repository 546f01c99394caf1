#include "runner/channels/WindowControlChannel.h"

#include "runner/shell/MainWindow.h"

#include "engine/ChannelNames.h"

namespace runner {

WindowControlChannel::WindowControlChannel(const engine::BinaryMessenger::Endpoint& messenger, MainWindow& window)
    : MethodChannelHandler(messenger, engine::channels::kWindowControl), window_(&window) {
  // A reopen (a second launch here) tells the app once the window is shown.
  reopened_ = QObject::connect(&window, &MainWindow::reopened,
                               [this] { channel().invokeMethod(QStringLiteral("onDockIconClicked"), QVariant()); });
}

WindowControlChannel::~WindowControlChannel() { QObject::disconnect(reopened_); }

}  // namespace runner
