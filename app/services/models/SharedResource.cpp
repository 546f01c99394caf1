/*
 * Reads the description of a shared recording, taking its id from "_id" when that has a value and
 * from "id" otherwise.
 */
#include "services/models/SharedResource.h"

#include "services/models/JsonReader.h"

namespace app {

SharedResource SharedResource::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  r.optionalText(QStringLiteral("type"));  // not kept, but must be text
  SharedResource s;
  const auto serverId = r.optionalText(QStringLiteral("_id"));
  // The test is for a value, not for non-empty text, and "id" is not read at all when "_id" has
  // one.
  s.id = serverId ? *serverId : r.text(QStringLiteral("id"));
  s.teamId = r.text(QStringLiteral("teamId"));
  s.name = r.text(QStringLiteral("name"));
  s.thumbProviderKey = r.optionalText(QStringLiteral("thumbProviderKey"));
  s.thumbUrl = r.optionalText(QStringLiteral("thumbUrl"));
  s.provider = r.optionalText(QStringLiteral("provider"));
  return s;
}

}  // namespace app
