#include "runner/channels/WindowCollectionChannel.h"

#include "engine/ChannelNames.h"

namespace runner {

WindowCollectionChannel::WindowCollectionChannel(const engine::BinaryMessenger::Endpoint& messenger)
    : MethodChannelHandler(messenger, engine::channels::kWindowCollection, QStringLiteral("🪟 Window collection method called: ")) {}

}  // namespace runner
