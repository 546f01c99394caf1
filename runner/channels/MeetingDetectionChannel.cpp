#include "runner/channels/MeetingDetectionChannel.h"

#include "runner/meetings/MeetingDetectionService.h"

#include "engine/ChannelNames.h"

namespace runner {

MeetingDetectionChannel::MeetingDetectionChannel(const engine::BinaryMessenger::Endpoint& messenger,
                                                 MeetingDetectionService& service)
    : MethodChannelHandler(messenger, engine::channels::kMeetingDetection,
                           QStringLiteral("🎯 Meeting detection method called: ")),
      service_(service) {
  service_.methodChannel.attach(channel());
}

MeetingDetectionChannel::~MeetingDetectionChannel() { service_.methodChannel.detach(); }

}  // namespace runner
