/*
 * Reads one settings object by aggregate initialisation, so the reads must stay in the order the
 * struct declares its fields. Braces evaluate left to right, so the first malformed key ends the
 * parse; only the transcription language is optional.
 */
#include "services/models/OtherSettings.h"

#include "services/models/JsonReader.h"

namespace app {

OtherSettings OtherSettings::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  return OtherSettings{r.requiredText(QStringLiteral("webhookUrl")),
                       r.requiredBoolean(QStringLiteral("hideTitleAndDescriptionDialog")),
                       r.requiredText(QStringLiteral("formatProfile")),
                       r.requiredBoolean(QStringLiteral("generatePublicUrl")),
                       r.requiredBoolean(QStringLiteral("emailAlerts")),
                       r.optionalText(QStringLiteral("defaultTranscriptionLanguage"))};
}

}  // namespace app
