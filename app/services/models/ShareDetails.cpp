/*
 * Converts a file's share between JSON and the record, with the same three keys in both
 * directions.
 */
#include "services/models/ShareDetails.h"

#include "services/models/JsonReader.h"
#include "services/models/JsonWriter.h"

namespace app {

ShareDetails ShareDetails::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  ShareDetails d;
  d.shareId = r.text(QStringLiteral("shareId"));
  // The date and the permissions may be missing; toJson passes them through orNull, so their keys
  // are written even when they hold no value.
  d.expirationDate = r.optionalDateTime(QStringLiteral("expirationDate"));
  d.permissions = r.optionalTextFormList(QStringLiteral("permissions"));
  return d;
}

QJsonObject ShareDetails::toJson() const {
  return {{QStringLiteral("shareId"), shareId},
          {QStringLiteral("expirationDate"), JsonWriter::orNull(expirationDate)},
          {QStringLiteral("permissions"), JsonWriter::orNull(permissions)}};
}

}  // namespace app
