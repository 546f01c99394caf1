/*
 * Reads tags from the loaded user record and sends changed ones through TagsProvider.
 */
#include "features/tags/UseTags.h"

#include "features/settings/SettingsProvider.h"
#include "features/tags/TagsProvider.h"

namespace app {

std::optional<QString> UseTags::getTag(const QString& key) const {
  const auto& user = settings_.user();
  if (!user) return std::nullopt;
  const auto it = user->tags.constFind(key);
  if (it == user->tags.constEnd()) return std::nullopt;
  return *it;
}

QCoro::Task<bool> UseTags::setTag(QString key, QString value) {
  // A missing tag equals no value, not even an empty one, so it goes on to the save.
  if (getTag(key) == value) co_return true;
  auto save = tags_.addUserTag(key, value);
  const bool saved = co_await save;
  co_return saved;
}

}  // namespace app
