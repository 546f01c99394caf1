/*
 * Splits Markdown text into a title and the remaining body. Headings are tried first, then single
 * lines, and whichever supplies the title is taken out of the body. When nothing qualifies, the
 * default title goes with the text unchanged.
 */
#include "services/models/TitleAndContent.h"

#include <QRegularExpression>
#include <QStringList>

namespace app {
namespace {

const QString kDefaultTitle = QStringLiteral("AI Response");

// Expects a trimmed line, since the markers are looked for at its very start. The limit is
// exclusive: 59 characters pass, 60 do not.
bool qualifiesAsTitle(const QString& trimmedLine) {
  if (trimmedLine.isEmpty() || trimmedLine.size() >= 60) return false;
  for (const char* marker : {">", "-", "*", "```"})
    if (trimmedLine.startsWith(QLatin1String(marker))) return false;
  return true;
}

}  // namespace

TitleAndContent TitleAndContent::extractFromMarkdown(const QString& text) {
  if (text.isEmpty()) return {kDefaultTitle, QString()};

  // Static, so the patterns are built once. Each needs white space right after its marker, which
  // keeps "## Plan" from matching as level 1.
  static const QRegularExpression kHeadings[] = {
      QRegularExpression(QStringLiteral("^\\s*(#\\s+.+)$"), QRegularExpression::MultilineOption),
      QRegularExpression(QStringLiteral("^\\s*(##\\s+.+)$"), QRegularExpression::MultilineOption),
      QRegularExpression(QStringLiteral("^\\s*(###\\s+.+)$"), QRegularExpression::MultilineOption),
  };
  static const QString kMarkers[] = {QStringLiteral("#"), QStringLiteral("##"), QStringLiteral("###")};
  // Each level is searched through the whole text before the next one: "## A" followed by "# B"
  // gives the title "B" and the body "## A".
  for (int level = 0; level < 3; ++level) {
    const QRegularExpressionMatch match = kHeadings[level].match(text);
    if (!match.hasMatch()) continue;
    QString heading = match.captured(1);
    // Only the leading marker goes, so "# C# notes" becomes "C# notes".
    heading.remove(heading.indexOf(kMarkers[level]), kMarkers[level].size());
    QString content = text;
    content.remove(content.indexOf(match.captured(0)), match.capturedLength(0));
    return {heading.trimmed(), content.trimmed()};
  }

  QStringList lines = text.split(QLatin1Char('\n'));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    if (!qualifiesAsTitle(line)) continue;
    // Removed by index, so an equal line further down stays. Lines passed over stay too: ">
    // quote", "Summary", "More" gives the title "Summary" and a body of the other two.
    lines.removeAt(i);
    return {line, lines.join(QLatin1Char('\n')).trimmed()};
  }
  return {kDefaultTitle, text};
}

}  // namespace app
