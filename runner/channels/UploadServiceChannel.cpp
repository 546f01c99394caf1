#include "runner/channels/UploadServiceChannel.h"

#include "engine/ChannelNames.h"

namespace runner {

UploadServiceChannel::UploadServiceChannel(const engine::BinaryMessenger::Endpoint& messenger)
    : MethodChannelHandler(messenger, engine::channels::kUploadService, QStringLiteral("📱 Upload service method called: ")) {}

}  // namespace runner
