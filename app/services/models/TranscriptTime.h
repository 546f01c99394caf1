#pragma once

#include <QJsonObject>
#include <QString>

namespace app {

// The lenient reader of the times of detail segments and words: a time never
// fails a read. Absent, null, unparsable text, a value of another type, or a
// time that is not finite all read as 0 (with a debug warning where the
// service sent something unexpected).
class TranscriptTime {
 public:
  struct Texts {
    QString nullWarning;        // %1: label
    QString unexpectedWarning;  // %1: label, %2: type name, %3: value
  };

  // Seconds under key, as a finite number.
  static double seconds(const QJsonObject& json, const QString& key, const QString& label, const Texts& texts);
  // Seconds to whole milliseconds, halves away from zero; 0 when the result
  // does not fit in 64 bits.
  static qint64 toMilliseconds(double seconds);
};

}  // namespace app
