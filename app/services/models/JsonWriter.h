/*
 * Builds JSON values from model fields with static functions that hold no state. Plain values go
 * through the orNull() overloads; lists and maps of records go through templates that call each
 * element's toJson().
 */
#pragma once

#include "services/models/IsoDateTime.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// Writers write every key: these turn an absent value into JSON null.
class JsonWriter {
 public:
  // The overload follows from the type of the optional. A bare std::nullopt fits them all and is
  // ambiguous, so pass a typed optional.
  static QJsonValue orNull(const std::optional<QString>& value);
  static QJsonValue orNull(const std::optional<double>& value);
  static QJsonValue orNull(const std::optional<qint64>& value);
  static QJsonValue orNull(const std::optional<IsoDateTime>& value);
  static QJsonValue orNull(const std::optional<QStringList>& value);
  static QJsonValue orNull(const std::optional<QMap<QString, QString>>& value);

  static QJsonArray textList(const QStringList& values);
  static QJsonObject textMap(const QMap<QString, QString>& values);

  // Each element's own toJson.
  template <typename T>
  static QJsonArray list(const QList<T>& values) {
    // T needs a toJson() callable on a const object. An empty list gives [].
    QJsonArray out;
    for (const T& v : values) out.append(v.toJson());
    return out;
  }
  template <typename T>
  static QJsonValue listOrNull(const std::optional<QList<T>>& values) {
    // Absent gives null, present but empty gives [], so a reader can tell the two apart.
    return values ? QJsonValue(list(*values)) : QJsonValue(QJsonValue::Null);
  }
  template <typename T>
  static QJsonObject map(const QMap<QString, T>& values) {
    QJsonObject out;
    for (auto it = values.begin(); it != values.end(); ++it) out.insert(it.key(), it.value().toJson());
    return out;
  }
  template <typename T>
  static QJsonValue mapOrNull(const std::optional<QMap<QString, T>>& values) {
    // The same distinction for maps: null when absent, {} when empty.
    return values ? QJsonValue(map(*values)) : QJsonValue(QJsonValue::Null);
  }
};

}  // namespace app
