#include "runner/channels/NativeNotificationChannel.h"

#include "engine/ChannelNames.h"

namespace runner {

NativeNotificationChannel::NativeNotificationChannel(const engine::BinaryMessenger::Endpoint& messenger)
    : MethodChannelHandler(messenger, engine::channels::kNativeNotification, QStringLiteral("🔔 Native notification method called: ")) {}

}  // namespace runner
