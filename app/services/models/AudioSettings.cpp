/*
 * Reads three required flags.
 */
#include "services/models/AudioSettings.h"

#include "services/models/JsonReader.h"

namespace app {

AudioSettings AudioSettings::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  // The values are positional and must follow the struct's field order; swapped booleans would
  // still compile.
  return AudioSettings{r.requiredBoolean(QStringLiteral("browserAudio")),
                       r.requiredBoolean(QStringLiteral("microphoneAudio")),
                       r.requiredBoolean(QStringLiteral("systemAudio"))};
}

}  // namespace app
