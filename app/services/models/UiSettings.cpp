/*
 * Reads the single interface flag from a JSON object by way of JsonReader.
 */
#include "services/models/UiSettings.h"

#include "services/models/JsonReader.h"

namespace app {

UiSettings UiSettings::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  return UiSettings{r.boolean(QStringLiteral("folderListExpanded"))};
}

}  // namespace app
