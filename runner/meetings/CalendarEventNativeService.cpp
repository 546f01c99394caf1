#include "runner/meetings/CalendarEventNativeService.h"

#include "runner/support/RunnerLog.h"
#include "runner/support/RunnerSettings.h"

#include "timing/Clock.h"

namespace runner {
namespace {

constexpr auto kEnabledKey = "calendarEventNotificationsEnabled";
constexpr auto kDismissedIdKey = "calendarEventDismissedEventId";
constexpr auto kDismissTimeKey = "calendarEventDismissTime";
const QString kLog = QStringLiteral("📅 CalendarEventNativeService: ");

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

CalendarEventNativeService::CalendarEventNativeService(RunnerSettings& settings) : settings_(settings) {
  isEnabled = settings_.boolean(QString::fromLatin1(kEnabledKey)).value_or(false);
  consoleLine(kLog + QStringLiteral("Loaded preferences, enabled=") + boolText(isEnabled));
}

void CalendarEventNativeService::setEnabled(bool enabled) {
  isEnabled = enabled;
  settings_.setValue(QString::fromLatin1(kEnabledKey), enabled);
  consoleLine(kLog + QStringLiteral("Set enabled=") + boolText(enabled));
  if (!enabled) hideEvent();
}

void CalendarEventNativeService::showEvent(const Event& event) {
  if (!isEnabled) {
    consoleLine(kLog + QStringLiteral("Notifications disabled, skipping"));
    return;
  }
  if (dismissedRecently(event.eventId)) return;
  if (shown_ && shown_->eventId == event.eventId) {
    consoleLine(kLog + QStringLiteral("Already showing event '") + event.eventId + QStringLiteral("'"));
    return;
  }
  consoleLine(kLog + QStringLiteral("Displaying HUD for event: ") + event.title);
  shown_ = event;
}

void CalendarEventNativeService::hideEvent() { shown_.reset(); }

bool CalendarEventNativeService::dismissedRecently(const QString& eventId) {
  const QString idKey = QString::fromLatin1(kDismissedIdKey);
  const QString timeKey = QString::fromLatin1(kDismissTimeKey);
  if (settings_.string(idKey) != eventId) return false;
  const double now = double(timing::Clock::current().now().toMSecsSinceEpoch()) / 1000.0;
  const double elapsed = now - settings_.number(timeKey).value_or(0);
  if (elapsed < kDismissMemorySeconds) {
    consoleLine(kLog + QStringLiteral("Event '%1' was dismissed %2s ago, skipping").arg(eventId).arg(qint64(elapsed)));
    return true;
  }
  settings_.remove(idKey);
  settings_.remove(timeKey);
  return false;
}

}  // namespace runner
