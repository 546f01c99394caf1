#include "runner/channels/VoiceRecorderChannel.h"

#include "engine/ChannelNames.h"

namespace runner {

VoiceRecorderChannel::VoiceRecorderChannel(const engine::BinaryMessenger::Endpoint& messenger)
    : MethodChannelHandler(messenger, engine::channels::kVoiceRecorder, QStringLiteral("🎙️ Voice recorder method called: ")) {}

}  // namespace runner
