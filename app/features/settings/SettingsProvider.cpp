#include "features/settings/SettingsProvider.h"

#include "services/AnalyticsService.h"
#include "utils/Logger.h"

namespace app {

SettingsProvider::SettingsProvider(QObject* parent) : QObject(parent) {}

void SettingsProvider::setUserSettings(const UserSettings& user) {
  user_ = user;
  emit changed();
  auto identify = AnalyticsService::instance().identify(user.email, user.name);  // runs by itself
  Q_UNUSED(identify);
}

void SettingsProvider::updateUserTagsLocally(const QMap<QString, QString>& tags) {
  if (!user_) return;
  static const Logger logger(QStringLiteral("SettingsProvider"));
  logger.info(QStringLiteral("🔖 Updating user tags locally"));
  user_->tags = tags;
  emit changed();
  logger.fine(QStringLiteral("✅ User tags updated locally"));
}

}  // namespace app
