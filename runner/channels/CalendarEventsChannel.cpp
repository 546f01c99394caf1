/*
 * Registers the calendar calls on their channel, checks the arguments of each and hands the work
 * to the calendar service. Bad arguments are answered with INVALID_ARGS before the service is
 * touched. The service is held by reference and must outlive this handler, since the destructor
 * still uses it.
 */
#include "runner/channels/CalendarEventsChannel.h"

#include "runner/channels/ChannelArguments.h"
#include "runner/meetings/CalendarEventNativeService.h"

#include "engine/ChannelNames.h"

namespace runner {

CalendarEventsChannel::CalendarEventsChannel(const engine::BinaryMessenger::Endpoint& messenger,
                                             CalendarEventNativeService& service)
    : MethodChannelHandler(messenger, engine::channels::kCalendarEvents,
                           QStringLiteral("📅 Calendar event method called: ")),
      service_(service) {
  // The base class is already built at this point, so channel() can be lent out.
  service_.methodChannel.attach(channel());
  using engine::MethodCall;
  using engine::MethodResult;
  addMethod(QStringLiteral("showCalendarEvent"), [this](const MethodCall& call, const MethodResult& result) {
    const auto eventId = textArgument(call.arguments, "eventId");
    const auto title = textArgument(call.arguments, "title");
    const auto timeRange = textArgument(call.arguments, "timeRange");
    const auto webLink = textArgument(call.arguments, "webLink");
    // Refuses a key that is missing or not text; an empty text passes. "platform" is not checked
    // here and reaches the service as none when absent.
    if (!eventId || !title || !timeRange || !webLink) {
      result.error(QStringLiteral("INVALID_ARGS"),
                   QStringLiteral("Missing required arguments (eventId, title, timeRange, webLink)"));
      return;
    }
    service_.showEvent({*eventId, *title, *timeRange, *webLink, textArgument(call.arguments, "platform")});
    result.success();
  });
  addMethod(QStringLiteral("hideCalendarEvent"), [this](const MethodCall&, const MethodResult& result) {
    service_.hideEvent();
    result.success();
  });
  addMethod(QStringLiteral("isCalendarNotificationsEnabled"),
            [this](const MethodCall&, const MethodResult& result) { result.success(service_.isEnabled); });
  addMethod(QStringLiteral("setCalendarNotificationsEnabled"), [this](const MethodCall& call, const MethodResult& result) {
    // The argument is the Bool itself: true is accepted, a map holding a Bool is refused.
    const auto enabled = bareBool(call.arguments);
    if (!enabled) {
      result.error(QStringLiteral("INVALID_ARGS"), QStringLiteral("Expected Bool argument"));
      return;
    }
    service_.setEnabled(*enabled);
    result.success();
  });
}

// Runs before the base class is destroyed, so the channel is taken back while it still exists.
CalendarEventsChannel::~CalendarEventsChannel() { service_.methodChannel.detach(); }

}  // namespace runner
