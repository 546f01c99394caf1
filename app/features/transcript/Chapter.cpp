/*
 * Reads chapters out of a JSON text stored as a string inside a post-processing result, and does
 * the time arithmetic on them. parseAll() is all or nothing: one malformed entry discards the
 * whole list. Times stay as text in the record and become seconds only when asked for.
 */
#include "features/transcript/Chapter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace app {
namespace {

// An absent or null member counts as success and leaves `into` untouched; only a value of another
// type fails.
bool readText(const QJsonObject& o, const QString& key, QString& into, QString& error) {
  const QJsonValue v = o.value(key);
  if (v.isUndefined() || v.isNull()) return true;
  if (!v.isString()) {
    error = QStringLiteral("chapter member \"%1\" is not a string").arg(key);
    return false;
  }
  into = v.toString();
  return true;
}

// Stops at the first non-digit, so "07.5" gives 7 and "" or "-5" gives 0. The bound keeps v under
// about ten billion, which still fits qint64 after the factor 3600.
qint64 leadingNumber(const QString& part) {
  qint64 v = 0;
  for (const QChar c : part.trimmed()) {
    if (c < u'0' || c > u'9' || v > 1'000'000'000) break;
    v = v * 10 + (c.unicode() - u'0');
  }
  return v;
}

}  // namespace

QList<Chapter> Chapter::parseAll(const PostProcess& postProcess, QString* error) {
  QString failure;
  QList<Chapter> chapters;
  const QJsonValue output = postProcess.systemPromptResponses.value(QStringLiteral("CHAPTERS"));
  const QJsonValue response = output.toObject().value(QStringLiteral("responseText"));
  // No chapter response is not an error: the list is empty and *error is not written.
  if (!response.isString()) return chapters;
  QJsonParseError parse{};
  const QJsonDocument doc = QJsonDocument::fromJson(response.toString().toUtf8(), &parse);
  if (parse.error != QJsonParseError::NoError) {
    failure = parse.errorString();
  } else {
    const QJsonValue list = doc.object().value(QStringLiteral("chapters"));
    for (const QJsonValue& entry : list.toArray()) {
      if (!entry.isObject()) {
        failure = QStringLiteral("a chapter is not an object");
        break;
      }
      const QJsonObject o = entry.toObject();
      Chapter c;
      QString end;
      if (!readText(o, QStringLiteral("title"), c.title, failure) ||
          !readText(o, QStringLiteral("notes"), c.notes, failure) ||
          !readText(o, QStringLiteral("start"), c.start, failure) ||
          !readText(o, QStringLiteral("end"), end, failure)) {
        break;
      }
      // Tells a missing end from an empty one, which readText() reports alike; a missing end
      // leaves the chapter open.
      if (o.value(QStringLiteral("end")).isString()) c.end = end;
      chapters.append(std::move(c));
    }
  }
  if (!failure.isEmpty()) {
    if (error) *error = failure;
    return {};
  }
  return chapters;
}

// "1:02:03" gives 3723, "12:34" gives 754 and "90" gives 90. With four or more parts only the
// first counts.
qint64 Chapter::seconds(const QString& time) {
  const QStringList parts = time.split(u':');
  if (parts.size() == 3) {
    return leadingNumber(parts[0]) * 3600 + leadingNumber(parts[1]) * 60 + leadingNumber(parts[2]);
  }
  if (parts.size() == 2) return leadingNumber(parts[0]) * 60 + leadingNumber(parts[1]);
  return leadingNumber(parts[0]);
}

std::optional<qint64> Chapter::endSeconds() const {
  if (!end) return std::nullopt;
  return seconds(*end);
}

// The end is exclusive: with start 60 and end 120, 119 is held and 120 is not. Without an end,
// everything from the start on is held.
bool Chapter::holds(qint64 positionSeconds) const {
  if (positionSeconds < startSeconds()) return false;
  const auto e = endSeconds();
  return !e || positionSeconds < *e;
}

}  // namespace app
