/*
 * Reads the required parts of the settings object: three as nested records, the plugin part as a
 * plain object whose own keys are not looked at here.
 */
#include "services/models/SettingsData.h"

#include "services/models/JsonReader.h"

namespace app {

SettingsData SettingsData::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  // Braced initializers run from left to right, so "user" is read before the others.
  return SettingsData{r.requiredRecord<UserSettings>(QStringLiteral("user")),
                      r.requiredRecord<RecorderSettings>(QStringLiteral("recorder")),
                      r.requiredRecord<UiSettings>(QStringLiteral("ui")), r.requiredObject(QStringLiteral("plugin"))};
}

}  // namespace app
