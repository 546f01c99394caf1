/*
 * Filters chapters by a search text, formats them for the clipboard as text and HTML, and keeps
 * track of which are unfolded. The copy functions put titles and notes through the caller's name
 * replacer first and escape the result for HTML, so names are escaped as well. ChapterExpansion
 * stores positions in the full list, not in the filtered one, so its state must be reset when that
 * list is replaced.
 */
#include "features/transcript/ChapterRules.h"

#include "features/transcript/ContentFormatter.h"
#include "features/transcript/TranscriptRules.h"

namespace app {
namespace {

// Prints the parsed seconds and not the stored text: "02:05" becomes 125 and is copied as "2:05".
QString copyTime(const Chapter& c) { return ContentFormatter::formatDuration(c.startSeconds()); }

QString headerHtml(const Chapter& c, const ChapterRules::Names& names) {
  return QStringLiteral("<p><strong>") + TranscriptRules::htmlEscape(names(c.title)) +
         QStringLiteral("</strong> <span style=\"color: #666;\">(") + copyTime(c) + QStringLiteral(")</span></p>");
}

}  // namespace

QList<int> ChapterRules::shown(const QList<Chapter>& chapters, const QString& query) {
  QList<int> out;
  for (int i = 0; i < chapters.size(); ++i) {
    // Title and notes are joined by a space, so a query may span both: "intro goals" finds the
    // title "Intro" with notes starting "Goals".
    if (query.isEmpty() || (chapters[i].title + u' ' + chapters[i].notes).contains(query, Qt::CaseInsensitive)) {
      out.append(i);
    }
  }
  return out;
}

QString ChapterRules::copyPlain(const Chapter& c, const Names& names) {
  return names(c.title) + QStringLiteral(" (") + copyTime(c) + QStringLiteral("):\n") + names(c.notes);
}

QString ChapterRules::copyHtml(const Chapter& c, const Names& names) {
  return headerHtml(c, names) + QStringLiteral("<p>") + TranscriptRules::htmlEscape(names(c.notes)) +
         QStringLiteral("</p>");
}

QString ChapterRules::copyAllPlain(const QList<Chapter>& chapters, const Names& names) {
  QStringList parts;
  for (const Chapter& c : chapters) parts.append(copyPlain(c, names));
  return parts.join(QStringLiteral("\n\n"));
}

QString ChapterRules::copyAllHtml(const QList<Chapter>& chapters, const Names& names) {
  QString html = QStringLiteral("<div>");
  for (const Chapter& c : chapters) {
    html += headerHtml(c, names);
    const QString notes = names(c.notes);
    // Tested after the names are put in. A chapter without notes adds no empty paragraph here,
    // while copyHtml writes one.
    if (!notes.isEmpty()) html += QStringLiteral("<p>") + TranscriptRules::htmlEscape(notes) + QStringLiteral("</p>");
    html += QStringLiteral("<br>");
  }
  return html + QStringLiteral("</div>");
}

void ChapterExpansion::toggle(int index, int chapterCount) {
  // remove() reports whether the index was there, so one call both tests and folds. A single
  // folded chapter is enough to clear the flag.
  if (expanded_.remove(index)) {
    allExpanded_ = false;
    return;
  }
  expanded_.insert(index);
  allExpanded_ = expanded_.size() >= chapterCount;
}

void ChapterExpansion::toggleAll(const QList<int>& shown, int chapterCount) {
  if (allExpanded_) {
    // Only the shown chapters fold: with 5 unfolded and 2 shown, the other 3 stay open.
    for (int i : shown) expanded_.remove(i);
    allExpanded_ = false;
    return;
  }
  for (int i : shown) expanded_.insert(i);
  // With 2 of 5 chapters shown the flag stays false, so another call expands the same 2 again
  // instead of folding them.
  if (shown.size() == chapterCount && expanded_.size() >= chapterCount) allExpanded_ = true;
}

}  // namespace app
