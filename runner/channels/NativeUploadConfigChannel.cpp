#include "runner/channels/NativeUploadConfigChannel.h"

#include "engine/ChannelNames.h"

namespace runner {

NativeUploadConfigChannel::NativeUploadConfigChannel(const engine::BinaryMessenger::Endpoint& messenger)
    : MethodChannelHandler(messenger, engine::channels::kNativeUploadConfig, QStringLiteral("⚙️ Native upload config method called: ")) {}

}  // namespace runner
