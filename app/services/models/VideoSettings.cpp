/*
 * Reads both recorder flags as required booleans, in the struct's field order: webCam, then
 * screen.
 */
#include "services/models/VideoSettings.h"

#include "services/models/JsonReader.h"

namespace app {

VideoSettings VideoSettings::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  return VideoSettings{r.requiredBoolean(QStringLiteral("webCam")), r.requiredBoolean(QStringLiteral("screen"))};
}

}  // namespace app
