#include "runner/channels/CalendarEventsChannel.h"

#include "runner/meetings/CalendarEventNativeService.h"

#include "engine/ChannelNames.h"

namespace runner {

CalendarEventsChannel::CalendarEventsChannel(const engine::BinaryMessenger::Endpoint& messenger,
                                             CalendarEventNativeService& service)
    : MethodChannelHandler(messenger, engine::channels::kCalendarEvents,
                           QStringLiteral("📅 Calendar event method called: ")),
      service_(service) {
  service_.methodChannel.attach(channel());
}

CalendarEventsChannel::~CalendarEventsChannel() { service_.methodChannel.detach(); }

}  // namespace runner
