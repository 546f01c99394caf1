#pragma once

#include "runner/channels/MethodChannelHandler.h"

namespace runner {

class CalendarEventNativeService;

// Both ways: the app shows and hides calendar prompts here, and the calendar
// service sends the user's answers back on the same channel, lent to it for
// as long as this handler lives.
// Thread: main thread.
class CalendarEventsChannel : public MethodChannelHandler {
 public:
  CalendarEventsChannel(const engine::BinaryMessenger::Endpoint& messenger, CalendarEventNativeService& service);
  ~CalendarEventsChannel() override;

 private:
  CalendarEventNativeService& service_;
};

}  // namespace runner
