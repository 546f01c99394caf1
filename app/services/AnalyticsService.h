#pragma once

#include "services/AnalyticsClient.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace app {

class UserSettingsSource;

// The app's product analytics. The service is named by two configuration
// values (environment or ".env"): ANALYTICS_HOST (its address) and
// ANALYTICS_PROJECT_KEY (the project's key); without both nothing is sent,
// in any environment. Calls before initialize, or after it found no
// service, do nothing.
class AnalyticsService {
 public:
  static AnalyticsService& instance();

  // Sets the client up from the settings; never raises.
  QCoro::Task<> initialize();
  // The same with a client of the caller's (tests); nullptr sends nothing.
  void initialize(std::unique_ptr<AnalyticsClient> client);

  // Where the signed-in user is read from (the registry's SettingsProvider).
  void setUserSource(const UserSettingsSource* users) { users_ = users; }

  QCoro::Task<> trackEvent(QString name, QJsonObject properties = {});
  QCoro::Task<> trackScreen(QString name);
  QCoro::Task<> identify(QString email, QString name);
  QCoro::Task<> identifyFromSettings();
  QCoro::Task<> reset();
  QCoro::Task<> trackFeatureFlagAssignment(QString flagKey, bool value);

  QCoro::Task<> trackCalendarNotificationShown(QString eventId, QString platform);
  QCoro::Task<> trackCalendarNotificationSettingsClicked();
  QCoro::Task<> trackCalendarNotificationRecordClicked();
  QCoro::Task<> trackCalendarNotificationsToggled(bool enabled, bool hasConnectedCalendar);
  QCoro::Task<> trackCalendarConnectClicked();

 private:
  std::unique_ptr<AnalyticsClient> client_;
  const UserSettingsSource* users_ = nullptr;
};

}  // namespace app
