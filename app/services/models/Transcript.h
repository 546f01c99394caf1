#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// The detail view's transcript of an open recording. Segments, edit records
// and words are kept as the service sent them (their shapes checked) until
// the detail view reads them into records of its own.
struct Transcript {
  QList<QJsonObject> compactSegments;
  QJsonObject editRecords;  // each value an object or null
  QStringList history;
  QStringList selectedSpeakerIds;
  std::optional<QString> selectedSpeakerId;
  bool showNotesOnly = false;
  QString updateStatus = QStringLiteral("idle");
  QList<QJsonObject> words;

  static Transcript empty() { return Transcript(); }
  // Missing lists and maps read as empty.
  static Transcript fromJson(const QJsonObject& json);
  friend bool operator==(const Transcript&, const Transcript&) = default;
};

}  // namespace app
