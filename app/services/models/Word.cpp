/*
 * Reads and writes one transcript word. Both times go through TranscriptTime, so an unusable one
 * becomes 0 and does not end the read; fromJson then makes sure that the end is not before the
 * start.
 */
#include "services/models/Word.h"

#include "services/models/JsonReader.h"
#include "services/models/TranscriptTime.h"

#include <QDebug>

namespace app {

Word Word::fromJson(const QJsonObject& json) {
  static const TranscriptTime::Texts texts{
      QStringLiteral("Warning: Word %1 is null. Defaulting to 0.0s."),
      QStringLiteral("Warning: Unexpected type for Word %1: %2, value: %3. Defaulting to 0.0s.")};
  const JsonReader r(json);
  Word w;
  w.start = TranscriptTime::seconds(json, QStringLiteral("start"), QStringLiteral("start"), texts);
  w.end = TranscriptTime::seconds(json, QStringLiteral("end"), QStringLiteral("end"), texts);
  w.word = r.text(QStringLiteral("word"));
  w.confidence = r.optionalNumber(QStringLiteral("confidence"));
  w.speaker = r.optionalText(QStringLiteral("speaker"));
  // Runs once both times are read, since a fallback can cause this: start 4.2 with a null end
  // gives end 0, which is raised to 4.2, a word of no length.
  if (w.end < w.start) {
    // The word is filled in last, because a "%2" inside it would be taken as a placeholder by a
    // later arg.
    qDebug().noquote() << QStringLiteral("Warning: Word endTime (%1) is before startTime (%2) for word \"%3\". Setting endTime = startTime.")
                              .arg(w.end)
                              .arg(w.start)
                              .arg(w.word);
    w.end = w.start;
  }
  return w;
}

QJsonObject Word::toJson() const {
  // A default QJsonValue is null, so an unset confidence or speaker keeps its key.
  return QJsonObject{{QStringLiteral("word"), word},
                     {QStringLiteral("start"), start},
                     {QStringLiteral("end"), end},
                     {QStringLiteral("confidence"), confidence ? QJsonValue(*confidence) : QJsonValue()},
                     {QStringLiteral("speaker"), speaker ? QJsonValue(*speaker) : QJsonValue()}};
}

}  // namespace app
