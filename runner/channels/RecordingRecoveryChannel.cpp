#include "runner/channels/RecordingRecoveryChannel.h"

#include "engine/ChannelNames.h"

namespace runner {

RecordingRecoveryChannel::RecordingRecoveryChannel(const engine::BinaryMessenger::Endpoint& messenger)
    : MethodChannelHandler(messenger, engine::channels::kRecordingRecovery, QStringLiteral("🔄 Recording recovery method called: ")) {}

}  // namespace runner
