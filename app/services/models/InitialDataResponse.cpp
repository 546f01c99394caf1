/*
 * Parses the start-up data into typed parts while keeping the whole object beside them. Since
 * toJson returns that object, sections checked but not stored survive a save, and edits to the
 * typed fields do not appear in it.
 */
#include "services/models/InitialDataResponse.h"

#include "services/models/IntegrationsData.h"
#include "services/models/JsonReader.h"
#include "services/models/SettingsData.h"

namespace app {

InitialDataResponse InitialDataResponse::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  InitialDataResponse d;
  d.raw = json;
  d.user = r.record<UserSettings>(QStringLiteral("user"));
  d.team = r.record<TeamData>(QStringLiteral("team"));
  // An entry that is not an object is read as an empty one, so it still yields a folder.
  d.folders = r.list<Folder>(QStringLiteral("folders"), [](const QJsonValue& v) {
    return Folder::fromJson(JsonReader::asObjectOrEmpty(v));
  });
  r.record<SettingsData>(QStringLiteral("settings"));
  r.record<IntegrationsData>(QStringLiteral("integrations"));
  return d;
}

}  // namespace app
