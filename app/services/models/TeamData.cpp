/*
 * Reads the selected team, which may be missing, and the list of teams; nothing here checks that
 * the selected one is in the list.
 */
#include "services/models/TeamData.h"

#include "services/models/JsonReader.h"

namespace app {

TeamData TeamData::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  TeamData d;
  d.selectedTeam = r.optionalRecord<TeamFromAPI>(QStringLiteral("selectedTeam"));
  // Each item passes through asObjectOrEmpty before it is read as a team.
  d.teams = r.list<TeamFromAPI>(QStringLiteral("teams"), [](const QJsonValue& v) {
    return TeamFromAPI::fromJson(JsonReader::asObjectOrEmpty(v));
  });
  return d;
}

}  // namespace app
