/*
 * Turns one untyped entry from the runner into a typed record or throws. The reader returns
 * optionals; required() unwraps each one or hands its key to missing(), so no partly filled record
 * reaches the caller.
 */
#include "services/models/IncompleteRecording.h"

#include "services/models/ChannelAnswerReader.h"

#include <QVariantMap>

#include <stdexcept>

namespace app {
namespace {

[[noreturn]] void missing(const QString& key) {
  throw std::invalid_argument(("incomplete recording without \"" + key + "\"").toStdString());
}

template <typename T>
T required(std::optional<T> value, const QString& key) {
  if (!value) missing(key);
  return *value;
}

// Goes by the stored type and not the value: an integer 3 passes, while 3.0 held as a double is
// refused.
bool isInteger(const QVariant& value) {
  return ChannelAnswerReader::isNumber(value) && value.typeId() != QMetaType::Double &&
         value.typeId() != QMetaType::Float;
}

}  // namespace

IncompleteRecording IncompleteRecording::fromMap(const QVariant& element) {
  if (element.typeId() != QMetaType::QVariantMap) throw std::invalid_argument("incomplete recording is not a map");
  const QVariantMap map = element.toMap();
  const ChannelAnswerReader read(map);
  IncompleteRecording recording;
  recording.id = required(read.text(QStringLiteral("id")), QStringLiteral("id"));
  recording.teamId = required(read.text(QStringLiteral("teamId")), QStringLiteral("teamId"));
  recording.folderId = required(read.text(QStringLiteral("folderId")), QStringLiteral("folderId"));
  recording.fileName = required(read.text(QStringLiteral("fileName")), QStringLiteral("fileName"));
  const QVariant count = map.value(QStringLiteral("segmentCount"));
  if (!isInteger(count)) missing(QStringLiteral("segmentCount"));
  recording.segmentCount = count.toLongLong();
  recording.estimatedDuration = required(read.number(QStringLiteral("estimatedDuration")), QStringLiteral("estimatedDuration"));
  const double seconds = required(read.number(QStringLiteral("lastModified")), QStringLiteral("lastModified"));
  // Seconds may carry a fraction; the cast cuts anything below a millisecond, so 1700000000.1239
  // becomes 1700000000123.
  recording.lastModified = QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0)).toLocalTime();
  // The result is dropped on purpose. Removing the call would remove the check.
  read.text(QStringLiteral("recordingType"));  // only its kind is checked
  return recording;
}

QString IncompleteRecording::formattedDuration() const {
  // Cuts the fraction before choosing the form: 59.9 gives "59s" and 125.7 gives "2m 5s".
  const qint64 seconds = qint64(estimatedDuration);
  if (seconds < 60) return QString::number(seconds) + QStringLiteral("s");
  return QStringLiteral("%1m %2s").arg(seconds / 60).arg(seconds % 60);
}

}  // namespace app
