/*
 * Converts a dictation between its JSON form and the struct, refusing JSON that lacks a usable id,
 * owner or date.
 */
#include "features/dictation/DictationItem.h"

#include "services/AppException.h"

namespace app {

namespace {

QString requiredText(const QJsonObject& json, const char* key) {
  const QJsonValue value = json.value(QLatin1String(key));
  // Missing, null and non-text values are all refused, but an empty text passes.
  if (!value.isString()) throw AppException(QStringLiteral("Dictation item without a text \"%1\"").arg(QLatin1String(key)));
  return value.toString();
}

QDateTime requiredDate(const QJsonObject& json, const char* key) {
  // A missing date already fails in requiredText; a text that is no ISO date, such as "yesterday",
  // fails the validity check below.
  const QDateTime date = QDateTime::fromString(requiredText(json, key), Qt::ISODateWithMs);
  if (!date.isValid()) throw AppException(QStringLiteral("Dictation item with a bad date \"%1\"").arg(QLatin1String(key)));
  return date;
}

}  // namespace

DictationItem DictationItem::fromJson(const QJsonObject& json) {
  DictationItem item;
  item.id = requiredText(json, "id");
  // Title and text are read leniently: a value that is not text becomes empty instead of raising.
  item.title = json.value(QStringLiteral("title")).toString();
  item.text = json.value(QStringLiteral("text")).toString();
  item.ownerId = requiredText(json, "ownerId");
  item.createdAt = requiredDate(json, "createdAt");
  item.updatedAt = requiredDate(json, "updatedAt");
  return item;
}

QJsonObject DictationItem::toJson() const {
  return QJsonObject{{"id", id},
                     {"title", title},
                     {"text", text},
                     {"ownerId", ownerId},
                     {"createdAt", createdAt.toString(Qt::ISODateWithMs)},
                     {"updatedAt", updatedAt.toString(Qt::ISODateWithMs)}};
}

}  // namespace app
