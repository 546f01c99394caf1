/*
 * Builds the recorder settings from five required sections, each read as its own record type. The
 * initialisers must follow the struct's field order, and a section that throws leaves the caller
 * with no settings at all.
 */
#include "services/models/RecorderSettings.h"

#include "services/models/JsonReader.h"

namespace app {

RecorderSettings RecorderSettings::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  return RecorderSettings{r.requiredRecord<AudioSettings>(QStringLiteral("audioSettings")),
                          r.requiredRecord<VideoSettings>(QStringLiteral("videoSettings")),
                          r.requiredRecord<RecordingControlSettings>(QStringLiteral("recordingControlSettings")),
                          r.requiredRecord<UiSettings>(QStringLiteral("uiSettings")),
                          r.requiredRecord<OtherSettings>(QStringLiteral("otherSettings"))};
}

}  // namespace app
