#include "runner/channels/WindowControlChannel.h"

#include "runner/shell/MainWindow.h"
#include "runner/support/RunnerLog.h"

#include "platform/permissions/DisplayProbe.h"

#include "engine/ChannelNames.h"

namespace runner {

WindowControlChannel::WindowControlChannel(const engine::BinaryMessenger::Endpoint& messenger, MainWindow& window)
    : MethodChannelHandler(messenger, engine::channels::kWindowControl), window_(&window) {
  // A reopen (a second launch here) tells the app once the window is shown.
  reopened_ = QObject::connect(&window, &MainWindow::reopened,
                               [this] { channel().invokeMethod(QStringLiteral("onDockIconClicked"), QVariant()); });
  // Synthetic keys (the dictation paste) are what "trusted for accessibility"
  // means; here the display grants them when it has XTEST. There is no prompt.
  addMethod(QStringLiteral("checkAccessibilityPermissions"), [](const engine::MethodCall&, const engine::MethodResult& result) {
    const auto display = platform::probeDisplay();
    const bool trusted = display.connected && display.syntheticInput;
    consoleLine(QStringLiteral("🔍 Checking accessibility permissions: %1 for bundle: io.vantrel.app")
                    .arg(trusted ? QStringLiteral("true") : QStringLiteral("false")));
    result.success(trusted);
  });
}

WindowControlChannel::~WindowControlChannel() { QObject::disconnect(reopened_); }

}  // namespace runner
