/*
 * Looks up one query item by name and turns a present but empty value into nullopt.
 */
#include "utils/NonEmptyQueryItem.h"

namespace app {

std::optional<QString> nonEmptyQueryItem(const QUrlQuery& query, const QString& name) {
  if (!query.hasQueryItem(name)) return std::nullopt;
  const QString value = query.queryItemValue(name, QUrl::FullyDecoded);
  if (value.isEmpty()) return std::nullopt;
  return value;
}

}  // namespace app
