#pragma once

#include "services/models/IsoDateTime.h"
#include "services/models/JsonReadError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace app {

// The one strict reader behind every record's fromJson: an absent or null key
// gives the default, a present value of the wrong JSON type throws a
// JsonReadError naming the key. Nested reads go through within(), which adds
// the key (or "[i]") to the path of an error raised further down.
class JsonReader {
 public:
  explicit JsonReader(const QJsonObject& object) : object_(object) {}

  // Present and not null.
  bool has(const QString& key) const;
  QJsonValue value(const QString& key) const { return object_.value(key); }

  QString text(const QString& key, const QString& fallback = QString()) const;
  std::optional<QString> optionalText(const QString& key) const;
  QString requiredText(const QString& key) const;

  // Any JSON number.
  double number(const QString& key, double fallback = 0.0) const;
  std::optional<double> optionalNumber(const QString& key) const;
  // A JSON number without a fractional part, within 64 bits.
  qint64 integer(const QString& key, qint64 fallback = 0) const;
  std::optional<qint64> optionalInteger(const QString& key) const;
  qint64 requiredInteger(const QString& key) const;

  bool boolean(const QString& key, bool fallback = false) const;
  bool requiredBoolean(const QString& key) const;

  // Absent or null: an empty object or list.
  QJsonObject object(const QString& key) const;
  std::optional<QJsonObject> optionalObject(const QString& key) const;
  QJsonObject requiredObject(const QString& key) const;
  QJsonArray array(const QString& key) const;
  std::optional<QJsonArray> optionalArray(const QString& key) const;

  // ISO-8601 text; absent or null: the current local time.
  IsoDateTime dateTime(const QString& key) const;
  std::optional<IsoDateTime> optionalDateTime(const QString& key) const;
  IsoDateTime requiredDateTime(const QString& key) const;

  // An object whose values are kept as their text forms.
  std::optional<QMap<QString, QString>> optionalTextForms(const QString& key) const;
  // A list whose elements are kept as their text forms.
  std::optional<QStringList> optionalTextFormList(const QString& key) const;

  // A nested record: T::fromJson of the object under key (absent or null:
  // of an empty object).
  template <typename T>
  T record(const QString& key) const {
    const QJsonObject nested = object(key);
    return within(key, [&] { return T::fromJson(nested); });
  }
  // The same, but the key must hold an object.
  template <typename T>
  T requiredRecord(const QString& key) const {
    const QJsonObject nested = requiredObject(key);
    return within(key, [&] { return T::fromJson(nested); });
  }
  // The same, but nothing when the key is absent or null.
  template <typename T>
  std::optional<T> optionalRecord(const QString& key) const {
    const auto nested = optionalObject(key);
    if (!nested) return std::nullopt;
    return within(key, [&] { return T::fromJson(*nested); });
  }

  // A list under key, each element given to read(const QJsonValue&); nothing
  // when the key is absent or null.
  template <typename T, typename Read>
  std::optional<QList<T>> optionalList(const QString& key, Read read) const {
    const auto elements = optionalArray(key);
    if (!elements) return std::nullopt;
    QList<T> out;
    out.reserve(elements->size());
    for (qsizetype i = 0; i < elements->size(); ++i) {
      const QJsonValue element = elements->at(i);
      out.append(within(key, [&] { return withinElement(i, [&] { return read(element); }); }));
    }
    return out;
  }
  template <typename T, typename Read>
  QList<T> list(const QString& key, Read read) const {
    auto out = optionalList<T>(key, std::move(read));
    return out ? std::move(*out) : QList<T>();
  }
  // A list of records, each element an object read with T::fromJson.
  template <typename T>
  QList<T> records(const QString& key) const {
    return list<T>(key, [](const QJsonValue& v) { return T::fromJson(asObject(v)); });
  }
  template <typename T>
  std::optional<QList<T>> optionalRecords(const QString& key) const {
    return optionalList<T>(key, [](const QJsonValue& v) { return T::fromJson(asObject(v)); });
  }

  // An object under key whose every value is read with read(const QJsonValue&),
  // keys kept in JSON order; nothing when absent or null.
  template <typename T, typename Read>
  std::optional<QList<std::pair<QString, T>>> optionalEntries(const QString& key, Read read) const {
    const auto entries = optionalObject(key);
    if (!entries) return std::nullopt;
    QList<std::pair<QString, T>> out;
    out.reserve(entries->size());
    for (auto it = entries->begin(); it != entries->end(); ++it) {
      const QString name = it.key();
      const QJsonValue v = it.value();
      out.append({name, within(key, [&] { return within(name, [&] { return read(v); }); })});
    }
    return out;
  }

  // An object whose every value is read with read(const QJsonValue&).
  template <typename T, typename Read>
  std::optional<QMap<QString, T>> optionalMap(const QString& key, Read read) const {
    auto entries = optionalEntries<T>(key, std::move(read));
    if (!entries) return std::nullopt;
    QMap<QString, T> out;
    for (auto& [name, v] : *entries) out.insert(name, std::move(v));
    return out;
  }
  // An object of records keyed by id, each value an object read with T::fromJson.
  template <typename T>
  std::optional<QMap<QString, T>> optionalRecordMap(const QString& key) const {
    return optionalMap<T>(key, [](const QJsonValue& v) { return T::fromJson(asObject(v)); });
  }

  // Runs f, adding segment to the path of a JsonReadError it throws.
  template <typename F>
  static auto within(const QString& segment, F&& f) -> decltype(f()) {
    try {
      return f();
    } catch (const JsonReadError& error) {
      throw error.under(segment);
    }
  }

  // The same for list element i; the "[i]" text is made only for an error.
  template <typename F>
  static auto withinElement(qsizetype i, F&& f) -> decltype(f()) {
    try {
      return f();
    } catch (const JsonReadError& error) {
      throw error.under(index(i));
    }
  }

  // Element readers.
  static QJsonObject asObject(const QJsonValue& value);  // must be an object
  static QJsonObject asObjectOrEmpty(const QJsonValue& value);  // null gives {}
  static QString asText(const QJsonValue& value);
  // The value as text the way the service's own code prints it: texts as
  // they are, numbers in their shortest form, true/false, "null", lists and
  // objects as compact JSON.
  static QString textForm(const QJsonValue& value);
  static QString typeName(const QJsonValue& value);
  static QString index(qsizetype i) { return QLatin1Char('[') + QString::number(i) + QLatin1Char(']'); }

  [[noreturn]] static void fail(const QString& key, const QString& reason);
  [[noreturn]] static void wrongType(const QString& key, const char* expected, const QJsonValue& actual);

 private:
  QJsonObject object_;
};

}  // namespace app
