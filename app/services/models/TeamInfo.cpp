/*
 * Reads one team from the service's JSON. TeamFromAPI builds on this same reading, so a change
 * here affects both types. Members, file options and tags stay raw JSON.
 */
#include "services/models/TeamInfo.h"

#include "services/models/JsonReader.h"

namespace app {

TeamInfo TeamInfo::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  TeamInfo t;
  // Only "_id" is read for this field, without the fallback to "id" that SharedResource has.
  t.id = r.text(QStringLiteral("_id"));
  t.teamId = r.text(QStringLiteral("teamId"));
  t.name = r.text(QStringLiteral("name"));
  t.ownerId = r.text(QStringLiteral("ownerId"));
  t.email = r.text(QStringLiteral("email"));
  t.teamSpaceMembers = r.array(QStringLiteral("teamSpaceMembers"));
  // Converted here, like updatedAt below, because the struct holds both times as local ones.
  t.createdAt = r.dateTime(QStringLiteral("createdAt")).toLocal();
  t.fileOptions = r.object(QStringLiteral("fileOptions"));
  t.tags = r.object(QStringLiteral("tags"));
  t.spaceMembers = r.array(QStringLiteral("spaceMembers"));
  t.updatedAt = r.dateTime(QStringLiteral("updatedAt")).toLocal();
  return t;
}

}  // namespace app
