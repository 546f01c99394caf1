#pragma once

#include "features/meetings/MeetingChannelClient.h"
#include "services/models/MeetingEvent.h"
#include "utils/ClockTimer.h"

#include <QDateTime>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

namespace app {

class AnalyticsService;
class MeetingService;

// Calendar reminders: while polling, every 30 s it fetches the focus events
// and asks the runner to show the first one that is about to start or has
// just started, once per event id and start. Also the app's side of the
// runner's calendar channel. UI thread only.
class CalendarEventNotificationService : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kPollInterval{30};

  CalendarEventNotificationService(const engine::BinaryMessenger::Endpoint& messenger, MeetingService& meetings,
                                   AnalyticsService& analytics, QObject* parent = nullptr);

  // Restarts the timer, then runs one check at once.
  QCoro::Task<> startPolling();
  void stopPolling();
  bool isPolling() const { return pollTimer_.isActive(); }

  QCoro::Task<bool> isEnabled();
  // The runner's stored setting, then polling started or stopped; a failed
  // call leaves polling as it was.
  QCoro::Task<> setEnabled(bool enabled);

  std::function<void(std::optional<QString> recordingType)> onRecordingRequested;
  std::function<void()> onSettingsRequested;
  // A panel's join whose link nothing on this computer could open.
  std::function<void(const QString& webLink)> onLinkNotOpened;

  // The first event, in the service's order, whose start lies less than
  // 6 minutes in the past and less than 2 minutes in the future.
  static std::optional<MeetingEvent> eventInReminderWindow(const QList<MeetingEvent>& events, const QDateTime& now);
  // "9:05 AM - 9:35 AM", in US English whatever the system's locale.
  static QString formatTimeRange(const QDateTime& start, const QDateTime& end);

 private:
  QCoro::Task<> checkForUpcomingEvents();
  QCoro::Task<> showEventNotification(MeetingEvent event);
  void handleRunnerCall(const engine::MethodCall& call);

  MeetingChannelClient channel_;
  MeetingService& meetings_;
  AnalyticsService& analytics_;
  ClockTimer pollTimer_;
  std::optional<QString> lastShownEventId_;
  std::optional<QDateTime> lastShownStart_;
};

}  // namespace app
