/*
 * Reads a JSON time as finite seconds and rounds seconds to whole milliseconds. Both steps put 0
 * in place of what they cannot use, so callers cannot tell that from a real 0.
 */
#include "services/models/TranscriptTime.h"

#include "services/models/JsonReader.h"

#include <QDebug>

#include <cmath>

namespace app {

double TranscriptTime::seconds(const QJsonObject& json, const QString& key, const QString& label, const Texts& texts) {
  const QJsonValue v = json.value(key);
  double s = 0.0;
  if (v.isUndefined() || v.isNull()) {
    qDebug().noquote() << texts.nullWarning.arg(label);
    return 0.0;
  }
  if (v.isDouble()) {
    s = v.toDouble();
  } else if (v.isString()) {
    bool ok = false;
    s = v.toString().trimmed().toDouble(&ok);
    // Text that does not parse, the empty string included, becomes 0 with no warning.
    if (!ok) s = 0.0;
  } else {
    qDebug().noquote() << texts.unexpectedWarning.arg(label, JsonReader::typeName(v), JsonReader::textForm(v));
    return 0.0;
  }
  return std::isfinite(s) ? s : 0.0;
}

qint64 TranscriptTime::toMilliseconds(double seconds) {
  const double ms = std::round(seconds * 1000.0);  // std::round rounds halves away from zero
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  // The lower bound itself passes, as -2^63 fits in qint64. Casting a double outside the range
  // would be undefined behaviour.
  if (!std::isfinite(ms) || ms >= kLimit || ms < -kLimit) return 0;
  return static_cast<qint64>(ms);
}

}  // namespace app
