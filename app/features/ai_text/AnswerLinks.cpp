#include "features/ai_text/AnswerLinks.h"

#include <QStringList>

#include <optional>

namespace app::AnswerLinks {
namespace {

// A decimal whole number, all digits, with an optional sign as a number parser reads it.
std::optional<qint64> wholeNumber(const QString& text) {
  bool ok = false;
  const qint64 value = text.toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace

const QRegularExpression& timestampLinkPattern() {
  static const QRegularExpression pattern(
      QStringLiteral(R"(\[(?!SCREENSHOT)[^\]]*\]\((->.*?|(\d+:)?(\d+):(\d+)|\d+s|\d+)\))"));
  return pattern;
}

const QRegularExpression& timestampTargetPattern() {
  static const QRegularExpression pattern(QStringLiteral(R"(^(->.*?|(\d+:)?(\d+):(\d+)|\d+s|\d+)$)"));
  return pattern;
}

const QRegularExpression& citationLinkPattern() {
  static const QRegularExpression pattern(QStringLiteral(
      R"(\[[^\]]*\]\(([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}@[^)]+)\))"));
  return pattern;
}

bool isTimestampTarget(const QString& target) { return timestampTargetPattern().match(target).hasMatch(); }

qint64 timestampSeconds(const QString& target) {
  if (target.endsWith(u's')) return wholeNumber(target.chopped(1)).value_or(0);
  if (target.contains(u':')) {
    const QStringList parts = target.split(u':');
    const auto part = [&](int i) { return wholeNumber(parts[i]).value_or(0); };
    if (parts.size() == 3) return part(0) * 3600 + part(1) * 60 + part(2);
    if (parts.size() == 2) return part(0) * 60 + part(1);
  }
  return wholeNumber(target).value_or(0);
}

QString replaceEach(const QString& text, const QRegularExpression& pattern,
                    const std::function<QString(const QRegularExpressionMatch&)>& replacement) {
  QString out;
  qsizetype last = 0;
  for (auto it = pattern.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out += QStringView(text).mid(last, m.capturedStart() - last);
    out += replacement(m);
    last = m.capturedEnd();
  }
  out += QStringView(text).mid(last);
  return out;
}

QString rewriteAnswerLinks(const QString& markdown) {
  const auto arrow = [](const QRegularExpressionMatch& m) { return QStringLiteral("[ \u2197 ](") + m.captured(1) + u')'; };
  return replaceEach(replaceEach(markdown, timestampLinkPattern(), arrow), citationLinkPattern(), arrow);
}

}  // namespace app::AnswerLinks
