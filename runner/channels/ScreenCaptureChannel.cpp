#include "runner/channels/ScreenCaptureChannel.h"

#include "engine/ChannelNames.h"

namespace runner {

ScreenCaptureChannel::ScreenCaptureChannel(const engine::BinaryMessenger::Endpoint& messenger)
    : MethodChannelHandler(messenger, engine::channels::kScreenCapture, QStringLiteral("🖥️ Screen capture method called: ")) {}

}  // namespace runner
