/*
 * Reads a recording from JSON and writes it either as a JSON object or directly as text. All five
 * keys are required when reading, and the first one that fails ends the read with a JsonReadError.
 */
#include "services/models/LocalRecording.h"

#include "services/models/JsonReadError.h"
#include "services/models/JsonReader.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace app {
namespace {

// Lets Qt do the escaping: a"b is written as the list ["a\"b"], and cutting the first and last
// byte leaves "a\"b" with its quotes.
QString quoted(const QString& text) {
  const QByteArray list = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(list.mid(1, list.size() - 2));
}

// JSON numbers as a double always reads: 37 becomes 37.0.
QString realText(double value) {
  // NaN and infinity have no JSON form.
  if (!std::isfinite(value)) return QStringLiteral("0.0");
  QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
  // An exponent already marks a real, so 1e+20 stays as it is.
  if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e'))) text += QStringLiteral(".0");
  return text;
}

}  // namespace

LocalRecording LocalRecording::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  LocalRecording recording;
  recording.id = r.requiredText(QStringLiteral("id"));
  recording.name = r.requiredText(QStringLiteral("name"));
  recording.filePath = r.requiredText(QStringLiteral("filePath"));
  recording.createdAt = r.requiredDateTime(QStringLiteral("createdAt"));
  // Read without JsonReader::number(), which would turn a missing duration into 0.0.
  const QJsonValue duration = json.value(QStringLiteral("duration"));
  if (!duration.isDouble()) throw JsonReadError(QStringLiteral("duration"), QStringLiteral("a number is required"));
  recording.duration = duration.toDouble();
  return recording;
}

QJsonObject LocalRecording::toJson() const {
  return {{QStringLiteral("id"), id},
          {QStringLiteral("name"), name},
          {QStringLiteral("filePath"), filePath},
          {QStringLiteral("createdAt"), createdAt.toIsoString()},
          {QStringLiteral("duration"), duration}};
}

// Fixes the key order and keeps 37.0 from becoming 37. All five texts go into one arg() call: with
// chained calls, a name containing "%3" would have the file path inserted into it.
QString LocalRecording::toJsonText() const {
  return QStringLiteral("{\"id\":%1,\"name\":%2,\"filePath\":%3,\"createdAt\":%4,\"duration\":%5}")
      .arg(quoted(id), quoted(name), quoted(filePath), quoted(createdAt.toIsoString()), realText(duration));
}

}  // namespace app
