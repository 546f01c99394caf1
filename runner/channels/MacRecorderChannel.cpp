#include "runner/channels/MacRecorderChannel.h"

#include "engine/ChannelNames.h"

namespace runner {

MacRecorderChannel::MacRecorderChannel(const engine::BinaryMessenger::Endpoint& messenger, Recorder& recorder)
    : MethodChannelHandler(messenger, engine::channels::kMacRecorder), recorder_(recorder) {}

}  // namespace runner
