/*
 * Turns the runner's loosely typed answer about a rebuilt recording into a checked record, and
 * that record into the sentence shown to the user. Both accepted forms, a bare path and a map, end
 * at the same test for an empty path, so a record that is returned has one. The numbers are
 * validated before the partial flag is derived from them, and userText relies on that.
 */
#include "services/models/RecoveredRecording.h"

#include "services/models/ChannelAnswerReader.h"

#include <cmath>
#include <stdexcept>

namespace app {

std::optional<RecoveredRecording> RecoveredRecording::fromAnswer(const QVariant& answer) {
  if (!answer.isValid() || answer.isNull()) return std::nullopt;
  RecoveredRecording recovered;
  if (answer.typeId() == QMetaType::QString) {
    // A bare path leaves the other fields at their defaults: not partial, 0 s missing, no length.
    recovered.path = answer.toString();
  } else if (answer.typeId() == QMetaType::QVariantMap) {
    const QVariantMap map = answer.toMap();
    const ChannelAnswerReader reader(map);
    recovered.path = reader.text(QStringLiteral("path")).value_or(QString());
    recovered.missingSeconds = reader.number(QStringLiteral("missingSeconds")).value_or(0.0);
    // NaN needs the isfinite test: NaN < 0 is false, so the sign test alone would let it through
    // to the rounding in userText.
    if (!std::isfinite(recovered.missingSeconds) || recovered.missingSeconds < 0) {
      throw std::invalid_argument("recoverRecording: \"missingSeconds\" is out of range");
    }
    if (const std::optional<double> length = reader.number(QStringLiteral("durationSeconds"))) {
      if (!std::isfinite(*length) || *length < 0) {
        throw std::invalid_argument("recoverRecording: \"durationSeconds\" is out of range");
      }
      recovered.durationSeconds = *length;
    }
    // Seconds said missing make it partial whatever the flag says: the
    // backup must then stay.
    recovered.partial = reader.boolean(QStringLiteral("partial")).value_or(false) || recovered.missingSeconds > 0;
  } else {
    throw std::invalid_argument("recoverRecording: the answer is neither a path nor a map");
  }
  // A map without a path counts as nothing rebuilt, but only after its numbers were checked: a
  // lone "missingSeconds" of -1 raises instead of giving none.
  if (recovered.path.isEmpty()) return std::nullopt;
  return recovered;
}

QString RecoveredRecording::userText() const {
  if (!partial) return QStringLiteral("Recording recovered and uploaded");
  // The flag was set but no length came with it, so the text gives no number.
  if (missingSeconds <= 0) return QStringLiteral("Recording recovered with some of it missing");
  // Whole seconds, but at least 1 so that a partial recording is not reported with 0 s missing:
  // 0.3 shows 1, 12.4 shows 12.
  const qint64 seconds = std::max<qint64>(1, qint64(std::llround(missingSeconds)));
  return QStringLiteral("Recording recovered with %1 s missing").arg(seconds);
}

}  // namespace app
