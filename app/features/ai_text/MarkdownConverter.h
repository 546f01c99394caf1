#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace app {

// AI-written Markdown in GitHub's web dialect (tables, strikethrough, bare
// URL links, task boxes, footnotes; raw HTML is shown as typed, a line break
// tag breaks the line) to HTML, with each single line break kept as a break. The Markdown view and
// the copy formatter both convert through here, so what is shown and what
// is copied come from the same tree. Pure functions, any thread.
namespace MarkdownConverter {

// A lower-case letter, ".", "!", "?" or ":", any links written straight after
// it, then a capital: streamed answers lose the blank line there; one is put back.
QString fixMissingParagraphBreaks(const QString& text);

// Also fills what the parser has no extension for: ":name:" emoji short codes
// (a small table), alert quotes ("> [!NOTE]") with their title, and heading
// anchor ids.
QString toHtml(const QString& markdown);

// One top-level block of a document as HTML.
struct HtmlBlock {
  QString html;
  int startLine = 0;        // of the Markdown, from 1; 0 for the footnotes' section
  QStringList headingIds;   // the ids this block's headings took
};

// The same HTML cut at the document's top-level blocks, the footnotes'
// section last: joined they are toHtml's. A streamed answer changes only its
// last blocks, so a view can keep the others. Heading ids skip the ones
// given (a text that continues a document converted before).
// `breakWordsAfter` > 0: a run of more characters without a space gets a
// zero-width space after every that many, in text and code spans (never in
// a link's target), so that layout can wrap it; a view strips them on copy.
QList<HtmlBlock> toHtmlBlocks(const QString& markdown, QSet<QString> usedHeadingIds = {}, int breakWordsAfter = 0);

// The soft break that breakWordsAfter puts in.
inline constexpr char16_t kSoftBreak = u'\u200b';

}  // namespace MarkdownConverter
}  // namespace app
