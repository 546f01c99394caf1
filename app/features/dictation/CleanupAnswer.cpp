/*
 * Extracts the text from a clean-up reply, whether it comes plain or as streamed JSON fragments.
 */
#include "features/dictation/CleanupAnswer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace app {

namespace {
constexpr QStringView kDataPrefix = u"data: ";
}

std::optional<QString> CleanupAnswer::fragmentOf(QStringView line) {
  if (!line.startsWith(kDataPrefix)) return std::nullopt;
  const QStringView payload = line.mid(kDataPrefix.size());
  if (payload == u"[DONE]") return std::nullopt;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(payload.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  // A missing key or wrong type yields an empty array or object here, so the chain needs no check
  // before the final string test.
  const QJsonArray choices = doc.object().value(QStringLiteral("choices")).toArray();
  if (choices.isEmpty()) return std::nullopt;
  const QJsonValue content = choices.first().toObject().value(QStringLiteral("delta")).toObject().value(QStringLiteral("content"));
  if (!content.isString()) return std::nullopt;
  return content.toString();
}

QString CleanupAnswer::parse(const QString& body) {
  const QString trimmed = body.trimmed();
  if (!trimmed.contains(kDataPrefix)) return trimmed;
  QString text;
  // A carriage return left at a line's end does no harm, as JSON treats it as whitespace.
  for (const QStringView line : QStringView(trimmed).split(u'\n')) {
    // Fragments are joined untrimmed, since a space at their edge may separate two words.
    if (const std::optional<QString> fragment = fragmentOf(line)) text += *fragment;
  }
  return text.trimmed();
}

}  // namespace app
