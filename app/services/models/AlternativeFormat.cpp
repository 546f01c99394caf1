/*
 * Converts an extra encoding from JSON and back, with the same five keys in both directions.
 */
#include "services/models/AlternativeFormat.h"

#include "services/models/JsonReader.h"

namespace app {

AlternativeFormat AlternativeFormat::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  // Each field is overwritten from the reader below, so the struct's current-time defaults do not
  // survive.
  AlternativeFormat f;
  f.size = r.integer(QStringLiteral("size"));
  f.providerKey = r.text(QStringLiteral("providerKey"));
  f.url = r.text(QStringLiteral("url"));
  f.createdAt = r.dateTime(QStringLiteral("createdAt"));
  f.updatedAt = r.dateTime(QStringLiteral("updatedAt"));
  return f;
}

QJsonObject AlternativeFormat::toJson() const {
  // A new field must be added here and in fromJson.
  return {{QStringLiteral("size"), size},
          {QStringLiteral("providerKey"), providerKey},
          {QStringLiteral("url"), url},
          {QStringLiteral("createdAt"), createdAt.toIsoString()},
          {QStringLiteral("updatedAt"), updatedAt.toIsoString()}};
}

}  // namespace app
