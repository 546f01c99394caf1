#include "services/models/Transcript.h"

#include "services/models/JsonReader.h"

namespace app {

Transcript Transcript::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  Transcript t;
  t.compactSegments = r.list<QJsonObject>(QStringLiteral("compact_segments"), &JsonReader::asObject);
  t.editRecords = r.object(QStringLiteral("edit_records"));
  for (auto it = t.editRecords.begin(); it != t.editRecords.end(); ++it) {
    const QJsonValue record = it.value();
    JsonReader::within(QStringLiteral("edit_records"),
                       [&] { return JsonReader::within(it.key(), [&] { return JsonReader::asObjectOrEmpty(record); }); });
  }
  t.history = r.list<QString>(QStringLiteral("history"), &JsonReader::asText);
  t.selectedSpeakerIds = r.list<QString>(QStringLiteral("selectedSpeakerIds"), &JsonReader::asText);
  t.selectedSpeakerId = r.optionalText(QStringLiteral("selectedSpeakerId"));
  t.showNotesOnly = r.boolean(QStringLiteral("showNotesOnly"));
  t.updateStatus = r.text(QStringLiteral("updateStatus"), QStringLiteral("idle"));
  t.words = r.list<QJsonObject>(QStringLiteral("words"), &JsonReader::asObject);
  return t;
}

}  // namespace app
