/*
 * Converts the user to and from JSON. Reading uses two readers, one on the top level and one on
 * the nested "profile" object, which alone supplies name and picture.
 */
#include "services/models/UserSettings.h"

#include "services/models/JsonReader.h"
#include "services/models/JsonWriter.h"

namespace app {

UserSettings UserSettings::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  const JsonReader profile(r.object(QStringLiteral("profile")));
  UserSettings u;
  u.id = r.text(QStringLiteral("_id"));
  // The flat "name" and "picture" that toJson also writes are not read here, so a caller who edits
  // the map must change the copies under "profile".
  u.name = JsonReader::within(QStringLiteral("profile"), [&] { return profile.text(QStringLiteral("name")); });
  u.email = r.text(QStringLiteral("email"));
  u.picture = JsonReader::within(QStringLiteral("profile"), [&] { return profile.text(QStringLiteral("picture")); });
  u.role = TeamRoleExtension::fromString(r.text(QStringLiteral("role")));
  u.deleteRequestedAt = r.optionalText(QStringLiteral("deleteRequestedAt"));
  u.createdAt = r.text(QStringLiteral("createdAt"));
  // A missing map becomes an empty one, so the two cases look the same from here on.
  u.tags = r.optionalMap<QString>(QStringLiteral("tags"), &JsonReader::asText).value_or(QMap<QString, QString>());
  u.integrations = r.record<IntegrationsData>(QStringLiteral("integrations"));
  return u;
}

// The keys are the same whatever is set: an unset deleteRequestedAt goes through orNull and is not
// left out.
QJsonObject UserSettings::toJson() const {
  return {{QStringLiteral("_id"), id},
          {QStringLiteral("name"), name},
          {QStringLiteral("email"), email},
          {QStringLiteral("picture"), picture},
          {QStringLiteral("role"), TeamRoleExtension::value(role)},
          {QStringLiteral("deleteRequestedAt"), JsonWriter::orNull(deleteRequestedAt)},
          {QStringLiteral("createdAt"), createdAt},
          {QStringLiteral("tags"), JsonWriter::textMap(tags)},
          {QStringLiteral("integrations"), integrations.toJson()},
          {QStringLiteral("profile"), QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("picture"), picture}}}};
}

}  // namespace app
