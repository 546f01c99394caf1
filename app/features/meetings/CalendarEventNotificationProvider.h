#pragma once

#include "features/meetings/CalendarEventNotificationService.h"

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <optional>

namespace app {

class AnalyticsService;
class AppState;
class FeatureFlagSource;
class MeetingService;
class SystemTrayService;

// The on/off state of calendar reminders as the settings screen and the
// tray read it. Gated by featureCalendarEventNotifications and by a
// connected calendar; the durable setting lives in the runner's user
// defaults. Starts once the initial data has loaded, stops polling at the
// sign-out and starts again at the next sign-in. UI thread only.
class CalendarEventNotificationProvider : public QObject {
  Q_OBJECT

 public:
  // A FeatureFlagsProvider as `featureFlags` is also listened to; null
  // reads as the flag off. The tray shows the enabled flag; none: no tray is told.
  CalendarEventNotificationProvider(AppState& appState, FeatureFlagSource* featureFlags,
                                    CalendarEventNotificationService& service, MeetingService& meetings,
                                    AnalyticsService& analytics, SystemTrayService* tray = nullptr,
                                    QObject* parent = nullptr);
  ~CalendarEventNotificationProvider() override;

  bool isEnabled() const { return isEnabled_; }
  bool isLoading() const { return isLoading_; }
  bool hasCalendar() const { return hasCalendar_; }
  bool featureEnabled() const { return featureEnabled_; }

  // Turning on without a connected calendar is refused.
  QCoro::Task<> setEnabled(bool enabled);
  // Finding no calendar switches reminders off; finding one switches nothing on.
  QCoro::Task<> refreshCalendarConnection();
  void dispose();

  void onFlagsChanged();

  // Installed by start-up.
  std::function<void()> onOpenSettings;
  std::function<void(std::optional<QString> recordingType)> onStartRecording;

 signals:
  void changed();

 private:
  QCoro::Task<> initialize();
  QCoro::Task<> checkCalendarConnection();
  void onSessionChanged();
  QCoro::Task<> syncTray();

  CalendarEventNotificationService& service_;
  MeetingService& meetings_;
  AnalyticsService& analytics_;
  AppState& appState_;
  FeatureFlagSource* featureFlags_;
  SystemTrayService* tray_;  // none: no tray is told
  bool isEnabled_ = false;
  bool isLoading_ = true;
  bool hasCalendar_ = false;
  bool featureEnabled_ = false;
  bool initStarted_ = false;
  bool signedIn_ = false;
  quint64 session_ = 0;  // counts sign-ins and sign-outs: a set-up of an earlier one stops
  QMetaObject::Connection appStateListener_;
  QMetaObject::Connection flagsListener_;
};

}  // namespace app
