/*
 * Only opens the named channel; it has no receiving side, so nothing here handles calls.
 */
#include "runner/channels/MacRecorderEventsChannel.h"

#include "engine/ChannelNames.h"

namespace runner {

MacRecorderEventsChannel::MacRecorderEventsChannel(const engine::BinaryMessenger::Endpoint& messenger)
    : channel_(messenger, QString::fromLatin1(engine::channels::kMacRecorderEvents)) {}

}  // namespace runner
