/*
 * Reads the recording controls through the reader's required getters, one per field, as part of
 * checking the shape of the initial data.
 */
#include "services/models/RecordingControlSettings.h"

#include "services/models/JsonReader.h"

namespace app {

RecordingControlSettings RecordingControlSettings::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  // The values fill the struct by position, so they must follow the order of its fields; the two
  // booleans could be swapped without a compile error.
  return RecordingControlSettings{r.requiredBoolean(QStringLiteral("startRecordingAuto")),
                                  r.requiredBoolean(QStringLiteral("autoDownload")),
                                  r.requiredText(QStringLiteral("defaultRecordingFormat")),
                                  r.requiredInteger(QStringLiteral("maxRecordingTimeMins"))};
}

}  // namespace app
