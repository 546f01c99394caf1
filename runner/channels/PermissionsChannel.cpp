#include "runner/channels/PermissionsChannel.h"

#include "engine/ChannelNames.h"

namespace runner {

PermissionsChannel::PermissionsChannel(const engine::BinaryMessenger::Endpoint& messenger)
    : MethodChannelHandler(messenger, engine::channels::kPermissions, QStringLiteral("🔒 Permissions method called: ")) {}

}  // namespace runner
