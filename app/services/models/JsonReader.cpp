/*
 * Looks up keys in one JSON object and hands the values out as C++ types. The optional readers
 * hold the type checks: an absent or null key gives nothing, a value of another type throws.
 * Readers with a default fill in for the nothing, and required readers test for presence first and
 * then delegate. A failure starts with the local key, or with an empty path for a bare element,
 * and gains its outer segments on the way up through within() and withinElement(). The object is
 * not changed by reading, so keys can be read in any order.
 */
#include "services/models/JsonReader.h"

#include <QJsonDocument>
#include <QLocale>
#include <QVariant>

#include <cmath>

namespace app {
namespace {

bool isIntegral(const QJsonValue& v) {
  // Qt keeps a parsed number without fraction (and any in-memory value that
  // fits) as a 64-bit integer; everything else is a double.
  return v.isDouble() && v.toVariant().typeId() == QMetaType::LongLong;
}

// The shortest digits that read back as the same double, so 0.1 prints as "0.1" without a rounding
// tail.
QString describeNumber(const QJsonValue& v) {
  return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
}

}  // namespace

// An explicit null counts as missing, so the required readers reject it just like an absent key.
bool JsonReader::has(const QString& key) const {
  const QJsonValue v = object_.value(key);
  return !v.isUndefined() && !v.isNull();
}

// Never returns. The readers rely on this: the conversion after a failed type check is not reached
// with a value of the wrong type.
void JsonReader::fail(const QString& key, const QString& reason) { throw JsonReadError(key, reason); }

void JsonReader::wrongType(const QString& key, const char* expected, const QJsonValue& actual) {
  fail(key, QStringLiteral("expected %1, got %2").arg(QLatin1String(expected), typeName(actual)));
}

// Gives the phrase that follows "got" in an error. Numbers are shown with their value, while
// texts, lists and objects are named by type only, which keeps their content out of the message.
QString JsonReader::typeName(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a boolean");
    case QJsonValue::Double:
      return isIntegral(value) ? QStringLiteral("the integer ") + QString::number(value.toInteger())
                               : QStringLiteral("the number ") + describeNumber(value);
    case QJsonValue::String: return QStringLiteral("text");
    case QJsonValue::Array: return QStringLiteral("a list");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: break;
  }
  return QStringLiteral("nothing");
}

// Only an absent or null key takes the fallback. An empty text is a present value and comes back
// empty.
QString JsonReader::text(const QString& key, const QString& fallback) const {
  return optionalText(key).value_or(fallback);
}

std::optional<QString> JsonReader::optionalText(const QString& key) const {
  const QJsonValue v = object_.value(key);
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  if (!v.isString()) wrongType(key, "text", v);
  return v.toString();
}

QString JsonReader::requiredText(const QString& key) const {
  const QJsonValue v = object_.value(key);
  if (v.isUndefined() || v.isNull()) fail(key, QStringLiteral("required text is missing"));
  // The optional cannot be empty here, since absent and null were ruled out above. A wrong type
  // still throws from optionalText().
  return *optionalText(key);
}

double JsonReader::number(const QString& key, double fallback) const {
  return optionalNumber(key).value_or(fallback);
}

// Accepts integers too: 3 is read as 3.0.
std::optional<double> JsonReader::optionalNumber(const QString& key) const {
  const QJsonValue v = object_.value(key);
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  if (!v.isDouble()) wrongType(key, "a number", v);
  return v.toDouble();
}

qint64 JsonReader::integer(const QString& key, qint64 fallback) const {
  return optionalInteger(key).value_or(fallback);
}

std::optional<qint64> JsonReader::optionalInteger(const QString& key) const {
  const QJsonValue v = object_.value(key);
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  if (!v.isDouble()) wrongType(key, "an integer", v);
  // Two different faults end here. 1e20 equals its truncation, so it is reported as an integer out
  // of range; 1.5 does not, so the message is "expected an integer, got the number 1.5".
  if (!isIntegral(v)) {
    const double d = v.toDouble();
    fail(key, d == std::trunc(d) ? QStringLiteral("integer %1 is out of range").arg(describeNumber(v))
                                 : QStringLiteral("expected an integer, got %1").arg(typeName(v)));
  }
  return v.toInteger();
}

qint64 JsonReader::requiredInteger(const QString& key) const {
  if (!has(key)) fail(key, QStringLiteral("required integer is missing"));
  return *optionalInteger(key);
}

// Does the type check itself instead of going through an optional reader. There is no conversion
// from other types: 0, 1 and "true" all throw.
bool JsonReader::boolean(const QString& key, bool fallback) const {
  const QJsonValue v = object_.value(key);
  if (v.isUndefined() || v.isNull()) return fallback;
  if (!v.isBool()) wrongType(key, "a boolean", v);
  return v.toBool();
}

bool JsonReader::requiredBoolean(const QString& key) const {
  if (!has(key)) fail(key, QStringLiteral("required boolean is missing"));
  return boolean(key);
}

// An absent key and an empty object look the same to the caller; optionalObject() tells them
// apart. record() builds on this to read a missing nested record from an empty object.
QJsonObject JsonReader::object(const QString& key) const { return optionalObject(key).value_or(QJsonObject()); }

std::optional<QJsonObject> JsonReader::optionalObject(const QString& key) const {
  const QJsonValue v = object_.value(key);
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  if (!v.isObject()) wrongType(key, "an object", v);
  return v.toObject();
}

QJsonObject JsonReader::requiredObject(const QString& key) const {
  if (!has(key)) fail(key, QStringLiteral("required object is missing"));
  return *optionalObject(key);
}

QJsonArray JsonReader::array(const QString& key) const { return optionalArray(key).value_or(QJsonArray()); }

std::optional<QJsonArray> JsonReader::optionalArray(const QString& key) const {
  const QJsonValue v = object_.value(key);
  if (v.isUndefined() || v.isNull()) return std::nullopt;
  if (!v.isArray()) wrongType(key, "a list", v);
  return v.toArray();
}

// The clock is read on each call, so reading the same record twice can give two different times
// when the key is missing. A malformed text throws and does not fall back to now.
IsoDateTime JsonReader::dateTime(const QString& key) const {
  auto t = optionalDateTime(key);
  return t ? *t : IsoDateTime::now();
}

// The type check is the one in optionalText(), so a number under the key is reported as "expected
// text" and not as a bad date.
std::optional<IsoDateTime> JsonReader::optionalDateTime(const QString& key) const {
  const auto text = optionalText(key);
  if (!text) return std::nullopt;
  auto parsed = IsoDateTime::parse(*text);
  if (!parsed) {
    // Cut long texts: the message ends up in logs.
    fail(key, QStringLiteral("\"%1\" is not an ISO-8601 date-time").arg(text->left(40)));
  }
  return parsed;
}

IsoDateTime JsonReader::requiredDateTime(const QString& key) const {
  if (!has(key)) fail(key, QStringLiteral("required date-time is missing"));
  return *optionalDateTime(key);
}

// Values of mixed types are accepted, and a null value stays in the map as the text "null". Only
// the outer object can be absent or of the wrong type.
std::optional<QMap<QString, QString>> JsonReader::optionalTextForms(const QString& key) const {
  const auto entries = optionalObject(key);
  if (!entries) return std::nullopt;
  QMap<QString, QString> out;
  for (auto it = entries->begin(); it != entries->end(); ++it) out.insert(it.key(), textForm(it.value()));
  return out;
}

// Keeps the length and order of the list: [1, null, "a"] becomes "1", "null", "a".
std::optional<QStringList> JsonReader::optionalTextFormList(const QString& key) const {
  const auto elements = optionalArray(key);
  if (!elements) return std::nullopt;
  QStringList out;
  out.reserve(elements->size());
  for (const QJsonValue& v : *elements) out.append(textForm(v));
  return out;
}

// The key is left empty because a bare element does not know its place. For a text as third
// element of "folders", withinElement() sets the path to "[2]" and within() makes it "folders[2]".
QJsonObject JsonReader::asObject(const QJsonValue& value) {
  if (!value.isObject()) wrongType(QString(), "an object", value);
  return value.toObject();
}

// Only null is let through as empty. Any other value that is not an object, an undefined one
// included, throws from asObject().
QJsonObject JsonReader::asObjectOrEmpty(const QJsonValue& value) {
  return value.isNull() ? QJsonObject() : asObject(value);
}

QString JsonReader::asText(const QJsonValue& value) {
  if (!value.isString()) wrongType(QString(), "text", value);
  return value.toString();
}

// Does not throw, as each JSON type has a form. A text on its own loses its quotes, but texts
// inside a list or object keep them: "a" gives a, ["a"] gives ["a"].
QString JsonReader::textForm(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Double:
      return isIntegral(value) ? QString::number(value.toInteger()) : describeNumber(value);
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
      return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
      return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined: break;
  }
  return QStringLiteral("null");
}

}  // namespace app
