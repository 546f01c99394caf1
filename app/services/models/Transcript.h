#pragma once

#include "services/models/CompactSegment.h"
#include "services/models/OrderedMap.h"
#include "services/models/SegmentEditRecord.h"
#include "services/models/Word.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// The detail view's transcript of an open recording. Immutable once read:
// a change is a new Transcript.
struct Transcript {
  QList<CompactSegment> compactSegments;
  OrderedMap<SegmentEditRecord> editRecords;  // in the answer's key order
  QStringList history;
  QStringList selectedSpeakerIds;
  std::optional<QString> selectedSpeakerId;
  bool showNotesOnly = false;
  QString updateStatus = QStringLiteral("idle");
  QList<Word> words;

  static Transcript empty() { return Transcript(); }
  // Reads "compact_segments" and "edit_records"; missing lists and maps read as empty.
  static Transcript fromJson(const QJsonObject& json);
  // Writes "compactSegments" and "editRecords", which fromJson does not read
  // back: the service reads its own keys, this form is the app's.
  QJsonObject toJson() const;
  friend bool operator==(const Transcript&, const Transcript&) = default;
};

}  // namespace app
