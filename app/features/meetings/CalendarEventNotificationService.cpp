/*
 * Polls the meeting service on a timer and passes an event that starts about now to the runner,
 * over the same channel that brings the runner's button presses back. Each tick leads through
 * checkForUpcomingEvents, which picks an event and drops a repeat, to showEventNotification, which
 * sends it and counts it. The id and start of the last event are the state that the checks share,
 * and stopping the polling does not clear them. Runner calls end in handleRunnerCall, which looks
 * up the public callbacks when a call arrives, so they can be set after construction.
 */
#include "features/meetings/CalendarEventNotificationService.h"

#include "engine/ChannelNames.h"
#include "features/meetings/MeetingService.h"
#include "services/AnalyticsService.h"
#include "utils/Clock.h"

#include <QLocale>
#include <QUrl>
#include <QVariantMap>

namespace app {
namespace {

// The channel client keeps a reference to this logger, so it has to outlive the service; a
// function-local static is built on first use and lives until the program ends.
const Logger& logger() {
  static const Logger instance(QStringLiteral("CalendarEventNotificationService"));
  return instance;
}

// A missing key, a value of another type and arguments that are not a map give no text; an empty
// string is still returned as text.
std::optional<QString> textArgument(const QVariant& arguments, const char* key) {
  const QVariant value = arguments.toMap().value(QLatin1String(key));
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

}  // namespace

CalendarEventNotificationService::CalendarEventNotificationService(const engine::BinaryMessenger::Endpoint& messenger,
                                                                   MeetingService& meetings,
                                                                   AnalyticsService& analytics, QObject* parent)
    : QObject(parent),
      channel_(messenger, QString::fromLatin1(engine::channels::kCalendarEvents), logger()),
      meetings_(meetings),
      analytics_(analytics) {
  // The captured this stays valid because channel_ is a member and takes the handler off again in
  // its destructor.
  channel_.setHandler([this](const engine::MethodCall& call) { handleRunnerCall(call); });
}

QCoro::Task<> CalendarEventNotificationService::startPolling() {
  logger().info(QStringLiteral("Starting calendar event polling"));
  // Cancelled before it is replaced, so that a repeated start does not leave two timers running.
  pollTimer_.cancel();
  pollTimer_ = Clock::current().repeating(kPollInterval, [this] {
    auto check = checkForUpcomingEvents();  // not awaited: a slow fetch may overlap the next tick
  });
  // The caller resumes when this check has ended, including the showing of an event. A failed
  // fetch is logged inside the check and does not come out here.
  auto first = checkForUpcomingEvents();
  co_await first;
}

// Ends further ticks only; a check already waiting for its fetch runs on to its end.
void CalendarEventNotificationService::stopPolling() {
  logger().info(QStringLiteral("Stopping calendar event polling"));
  pollTimer_.cancel();
  pollTimer_ = ClockTimer();
}

QCoro::Task<bool> CalendarEventNotificationService::isEnabled() {
  auto call = channel_.call(QStringLiteral("isCalendarNotificationsEnabled"), {},
                            QStringLiteral("Failed to check if enabled"));
  const std::optional<QVariant> answer = co_await call;
  // A failed call, an empty answer and a stored false all read as false.
  co_return answer && answer->toBool();
}

QCoro::Task<> CalendarEventNotificationService::setEnabled(bool enabled) {
  auto call = channel_.call(QStringLiteral("setCalendarNotificationsEnabled"), enabled,
                            QStringLiteral("Failed to set enabled"));
  // Tests whether there was an answer, not what it holds: a success reply without a value also
  // counts.
  if (!co_await call) co_return;
  logger().info(QStringLiteral("Calendar event notifications enabled: ") + (enabled ? "true" : "false"));
  if (enabled) {
    auto start = startPolling();
    co_await start;
  } else {
    stopPolling();
  }
}

std::optional<MeetingEvent> CalendarEventNotificationService::eventInReminderWindow(const QList<MeetingEvent>& events,
                                                                                   const QDateTime& now) {
  for (const MeetingEvent& event : events) {
    // Whole minutes, truncated toward zero.
    const qint64 minutes = now.msecsTo(event.startDateTime) / 60000;
    // With now at 10:00:00, a start at 10:01:59 gives 1 and one at 9:54:01 gives -5, so both
    // match; 10:02:00 gives 2 and 9:54:00 gives -6, so neither does. The first match in list order
    // wins, even if a later entry starts closer to now.
    if (minutes >= -5 && minutes <= 1) return event;
  }
  return std::nullopt;
}

// Only the times of day are used, so a meeting across midnight reads "11:30 PM - 12:15 AM" with no
// hint of the date.
QString CalendarEventNotificationService::formatTimeRange(const QDateTime& start, const QDateTime& end) {
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  const QString pattern = QStringLiteral("h:mm AP");
  return english.toString(start.time(), pattern) + QStringLiteral(" - ") + english.toString(end.time(), pattern);
}

// The timer drops the task it gets from here, so nobody would receive an exception; it is caught
// and logged, and the next tick tries again.
QCoro::Task<> CalendarEventNotificationService::checkForUpcomingEvents() {
  try {
    auto fetch = meetings_.getFocusOnlineEvents();
    const MeetingEventsResponse response = co_await fetch;
    if (response.events.isEmpty()) co_return;
    // The clock is read after the fetch, so a slow answer is judged by the time it arrived, not by
    // the time it was asked for.
    const std::optional<MeetingEvent> event =
        eventInReminderWindow(response.events, Clock::current().now().toLocalTime());
    if (!event) co_return;
    // An event moved to another start no longer matches the stored pair and is offered again. No
    // co_await lies between this test and the two stores, so of two overlapping checks that find
    // the same event only the first goes on.
    if (event->eventId == lastShownEventId_ && event->startDateTime == lastShownStart_) co_return;
    // Stored before the link is checked and before the runner answers: a refused link is warned
    // about once instead of on every tick, and a failed show is not repeated by the next one.
    lastShownEventId_ = event->eventId;
    lastShownStart_ = event->startDateTime;
    if (!isJoinableLink(event->webLink)) {
      // The link itself stays out of the log: it may carry a meeting passcode.
      logger().warning(QStringLiteral("Not offering event %1: its link is not https").arg(event->eventId));
      co_return;
    }
    auto show = showEventNotification(*event);
    co_await show;
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Failed to check for upcoming events: ") + QString::fromUtf8(e.what()));
  }
}

// Taken by value, so the coroutine keeps its own copy of the event across both waits.
QCoro::Task<> CalendarEventNotificationService::showEventNotification(MeetingEvent event) {
  const QString timeRange = formatTimeRange(event.startDateTime, event.endDateTime);
  logger().info(QStringLiteral("Showing notification for event: %1 (%2)").arg(event.name, timeRange));
  const QVariantMap arguments{
      {QStringLiteral("eventId"), event.eventId},   {QStringLiteral("title"), event.name},
      {QStringLiteral("timeRange"), timeRange},     {QStringLiteral("webLink"), event.webLink},
      {QStringLiteral("platform"), event.provider},
  };
  auto call = channel_.call(QStringLiteral("showCalendarEvent"), arguments,
                            QStringLiteral("Failed to show event notification"));
  // Counted as shown only after the runner has answered the call without an error.
  if (!co_await call) co_return;
  auto track = analytics_.trackCalendarNotificationShown(event.eventId, event.provider);
  co_await track;
}

// Runs to its end before the channel answers the runner, so the analytics calls are started but
// not waited for. A method name that matches no branch is ignored.
void CalendarEventNotificationService::handleRunnerCall(const engine::MethodCall& call) {
  const QString& method = call.method;
  const bool joined = method == QLatin1String("calendarMeetingJoined") ||
                      method == QLatin1String("calendarMeetingJoinedAndRecord");
  const QVariant opened = call.arguments.toMap().value(QStringLiteral("linkOpened"));
  // The type test matters because an absent linkOpened would also convert to false. This block
  // does not return: the join is still logged below, and a requested recording still starts.
  if (joined && opened.typeId() == QMetaType::Bool && !opened.toBool()) {
    const std::optional<QString> link = textArgument(call.arguments, "webLink");
    logger().warning(QStringLiteral("Nothing could open the meeting link"));
    if (link && !link->isEmpty() && onLinkNotOpened) onLinkNotOpened(*link);
  }
  if (method == QLatin1String("calendarMeetingJoined")) {
    logger().info(QStringLiteral("Meeting joined from HUD"));
  } else if (method == QLatin1String("calendarMeetingJoinedAndRecord")) {
    logger().info(QStringLiteral("Meeting joined and recording requested from HUD"));
    auto track = analytics_.trackCalendarNotificationRecordClicked();  // not awaited
    // A recordingType that is absent or not text reaches the callback as no value, not as an empty
    // string.
    if (onRecordingRequested) onRecordingRequested(textArgument(call.arguments, "recordingType"));
  } else if (method == QLatin1String("openCalendarNotificationSettings")) {
    logger().info(QStringLiteral("Open settings requested from HUD"));
    auto track = analytics_.trackCalendarNotificationSettingsClicked();  // not awaited
    if (onSettingsRequested) onSettingsRequested();
  } else if (method == QLatin1String("calendarEventDismissed")) {
    if (const std::optional<QString> id = textArgument(call.arguments, "eventId")) {
      logger().info(QStringLiteral("Event dismissed: ") + *id);
    }
  } else if (method == QLatin1String("openApp")) {
    logger().info(QStringLiteral("Open app requested from HUD"));
  }
}

}  // namespace app
