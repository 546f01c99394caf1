/*
 * Converts optional values, text lists and text maps to JSON. An empty optional becomes null,
 * while a present but empty value keeps its type: an empty text is written as "", an empty list as
 * [] and an empty map as {}.
 */
#include "services/models/JsonWriter.h"

namespace app {

QJsonValue JsonWriter::orNull(const std::optional<QString>& value) {
  return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue JsonWriter::orNull(const std::optional<double>& value) {
  return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Kept apart from the double overload so that a large integer such as 2^53 + 1 is not rounded on
// its way into JSON.
QJsonValue JsonWriter::orNull(const std::optional<qint64>& value) {
  return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Written as text, with "Z" telling a UTC value from a local one.
QJsonValue JsonWriter::orNull(const std::optional<IsoDateTime>& value) {
  return value ? QJsonValue(value->toIsoString()) : QJsonValue(QJsonValue::Null);
}

QJsonValue JsonWriter::orNull(const std::optional<QStringList>& value) {
  return value ? QJsonValue(textList(*value)) : QJsonValue(QJsonValue::Null);
}

QJsonValue JsonWriter::orNull(const std::optional<QMap<QString, QString>>& value) {
  return value ? QJsonValue(textMap(*value)) : QJsonValue(QJsonValue::Null);
}

QJsonArray JsonWriter::textList(const QStringList& values) { return QJsonArray::fromStringList(values); }

QJsonObject JsonWriter::textMap(const QMap<QString, QString>& values) {
  QJsonObject out;
  for (auto it = values.begin(); it != values.end(); ++it) out.insert(it.key(), it.value());
  return out;
}

}  // namespace app
