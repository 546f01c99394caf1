#pragma once

namespace runner {

// The calendar service's in-process notifications (CalendarEventNativeService::posted).
namespace CalendarEventConfig {
// "eventId", "title": a reminder panel has been shown.
inline constexpr const char* kNotificationShown = "CalendarEventNotificationShown";
// "eventId": the user dismissed a reminder panel.
inline constexpr const char* kNotificationDismissed = "CalendarEventNotificationDismissed";
}  // namespace CalendarEventConfig

}  // namespace runner
