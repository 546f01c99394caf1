/*
 * Rewrites the citation marks in a text to the one form [→](seconds) and tidies their place in the
 * sentence. cleanupCitations runs the three steps in order: repair the malformed marks, remove the
 * space before them, then move a following period in front. Each step is one or more regular
 * expression passes through replaceAll, with a small function that builds the replacement from the
 * match.
 */
#include "features/templates/CitationUtils.h"

#include <QRegularExpression>
#include <QStringList>

#include <functional>

namespace app::CitationUtils {
namespace {

using Replacer = std::function<QString(const QRegularExpressionMatch&)>;

// Every match replaced left to right, as one pass over the text.
QString replaceAll(const QString& text, const QRegularExpression& pattern, const Replacer& replace) {
  QString out;
  // The end of the previous match: the text between it and the next match is copied unchanged.
  // Replacements are not searched again in the same pass.
  qsizetype last = 0;
  auto it = pattern.globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    out += QStringView(text).mid(last, match.capturedStart() - last);
    out += replace(match);
    last = match.capturedEnd();
  }
  out += QStringView(text).mid(last);
  return out;
}

QString citation(QStringView seconds) { return QStringLiteral("[→](") + seconds.toString() + QLatin1Char(')'); }

// The text before the first ".", or all of it.
QStringView wholePart(QStringView number) {
  const qsizetype dot = number.indexOf(QLatin1Char('.'));
  return dot < 0 ? number : number.left(dot);
}

QString group1(const QRegularExpressionMatch& m) { return citation(m.capturedView(1)); }
// Cuts the fraction without rounding: 12.9 becomes 12.
QString wholeOfGroup1(const QRegularExpressionMatch& m) { return citation(wholePart(m.capturedView(1))); }

// Turns "12, 15.7" into "[→](12) [→](15)".
QString eachOfList(const QRegularExpressionMatch& m) {
  QStringList pieces;
  for (const QString& piece : m.captured(1).split(QLatin1Char(','))) {
    const QString trimmed = piece.trimmed();
    if (!trimmed.isEmpty()) pieces << citation(wholePart(trimmed));
  }
  return pieces.join(QLatin1Char(' '));
}

// The index is the pattern's position, 0 to 9, so a pattern inserted in the middle shifts the
// numbers used by the functions below.
const QRegularExpression& re(int step) {
  static const QRegularExpression patterns[] = {
      QRegularExpression(QStringLiteral(R"(\[→\]\((\d+(?:\.\d+)?)\])")),
      QRegularExpression(QStringLiteral(R"(\[→\]\((\d+)\.\d+\))")),
      QRegularExpression(QStringLiteral(R"(\[→\]\([^@)]*@(\d+(?:\.\d+)?)\))")),
      QRegularExpression(QStringLiteral(R"(\[→\]\([^@)\]]*@(\d+(?:\.\d+)?)\])")),
      QRegularExpression(QStringLiteral(R"(\[→\]\((\d+(?:\.\d+)?(?:,\s*\d+(?:\.\d+)?)*)\))")),
      QRegularExpression(QStringLiteral(R"(\[→\]\((\d+(?:\.\d+)?(?:,\s*\d+(?:\.\d+)?)*)\])")),
      QRegularExpression(QStringLiteral(R"(\[→\](\d+)(?!\)))")),
      QRegularExpression(QStringLiteral(R"(\[→\]\[(\d+)\])")),
      QRegularExpression(QStringLiteral(R"(\s+\[→\]\((\d+(?:\.\d+)?)\))")),
      QRegularExpression(QStringLiteral(R"(\[→\]\((\d+(?:\.\d+)?)\)\.)")),
  };
  return patterns[step];
}

}  // namespace

QString fixMalformedCitations(const QString& text) {
  if (text.isEmpty()) return text;
  QString out = text;
  // The closing bracket is repaired before the fraction is cut: [→](12.5] becomes [→](12.5) here
  // and [→](12) in the next pass.
  out = replaceAll(out, re(0), group1);
  out = replaceAll(out, re(1), group1);
  out = replaceAll(out, re(2), wholeOfGroup1);
  out = replaceAll(out, re(3), wholeOfGroup1);
  // Also matches a single whole number, which comes out unchanged.
  out = replaceAll(out, re(4), eachOfList);
  out = replaceAll(out, re(5), eachOfList);
  // Adds missing parentheses, so [→]12 becomes [→](12); the next pass does the same for [→][12].
  out = replaceAll(out, re(6), group1);
  out = replaceAll(out, re(7), group1);
  return out;
}

QString cleanCitationSpacing(const QString& text) {
  if (text.isEmpty()) return text;
  return replaceAll(text, re(8), group1);
}

QString swapPeriodsAndCitations(const QString& text) {
  if (text.isEmpty()) return text;
  return replaceAll(text, re(9), [](const QRegularExpressionMatch& m) { return QLatin1Char('.') + group1(m); });
}

// The order matters: "word [→](12)." first loses its space and then becomes "word.[→](12)".
// Swapping first would leave "word .[→](12)", where the space no longer stands before the citation
// and would stay.
QString cleanupCitations(const QString& text) {
  return swapPeriodsAndCitations(cleanCitationSpacing(fixMalformedCitations(text)));
}

}  // namespace app::CitationUtils
