#include "features/settings/SettingsProvider.h"

#include "services/AnalyticsService.h"
#include "utils/Clock.h"
#include "utils/Logger.h"

namespace app {

SettingsProvider::SettingsProvider(QObject* parent) : QObject(parent) {}

void SettingsProvider::setUserSettings(const UserSettings& user) {
  user_ = user;
  emit changed();
  auto identify = AnalyticsService::instance().identify(user.email, user.name);  // runs by itself
  Q_UNUSED(identify);
}

void SettingsProvider::addDictationToHistory(const QString& id, const QString& text) {
  static const Logger log(QStringLiteral("SettingsProvider"));
  DictationItem item;
  item.id = id;
  item.text = text;
  item.ownerId = user_ ? user_->id : QString();
  item.createdAt = Clock::current().now();
  item.updatedAt = item.createdAt;
  dictationHistory_.prepend(item);
  log.info(QStringLiteral("✅ Added new dictation to history (total: %1)").arg(dictationHistory_.size()));
  emit changed();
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
