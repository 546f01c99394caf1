#include "features/settings/SettingsProvider.h"

#include "services/AnalyticsService.h"

namespace app {

SettingsProvider::SettingsProvider(QObject* parent) : QObject(parent) {}

void SettingsProvider::setUserSettings(const UserSettings& user) {
  user_ = user;
  emit changed();
  auto identify = AnalyticsService::instance().identify(user.email, user.name);  // runs by itself
  Q_UNUSED(identify);
}

}  // namespace app
