#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <initializer_list>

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

// The heading ids a document has given out, as the web renderer gives
// them ("a-title", then "a-title-1"), with where each title's numbering
// goes on: a long answer of many like headings numbers each in one step.
class HeadingIds {
 public:
  HeadingIds() = default;
  HeadingIds(std::initializer_list<QString> given) : given_(given) {}
  // Gives out after the ids of `before`, which outlives this.
  explicit HeadingIds(const HeadingIds* before) : before_(before) {}

  bool contains(const QString& id) const { return given_.contains(id) || (before_ && before_->contains(id)); }
  // The first of "slug", "slug-1", "slug-2", … not given out, given out now.
  QString give(const QString& slug);
  // An id that another set made over this one gave out for `slug`, kept here.
  void keep(const QString& slug, const QString& id);
  void clear();

 private:
  int firstToTry(const QString& slug) const;

  const HeadingIds* before_ = nullptr;
  QSet<QString> given_;
  QHash<QString, int> next_;  // slug → the number below which every one is given out
};

// One top-level block of a document as HTML.
struct HtmlBlock {
  QString html;
  int startLine = 0;         // of the Markdown, from 1; 0 for the footnotes' section
  int endLine = 0;
  QStringList headingIds;    // the ids this block's headings took
  QStringList headingSlugs;  // each one's title slug, before its number
};

// The same HTML cut at the document's top-level blocks, the footnotes'
// section last: joined they are toHtml's. A streamed answer changes only its
// last blocks, so a view can keep the others. Heading ids skip the ones
// given (a text that continues a document converted before).
// `breakWordsAfter` > 0: a run of more characters without a space gets a
// zero-width space after every that many, in text and code spans (never in
// a link's target), so that layout can wrap it; a view strips them on copy.
QList<HtmlBlock> toHtmlBlocks(const QString& markdown, const HeadingIds& usedHeadingIds = {}, int breakWordsAfter = 0);

// A link or footnote label as the parser matches it: case folded, a run of
// white space (and the quote marks that open a quoted line) as one space. A
// footnote's keeps its "^".
QString normalLabel(QStringView label);
// The labels a text may refer to: every bracketed run in it ("[x]", "[^x]"),
// more than the parser takes, never fewer.
QSet<QString> bracketLabels(QStringView markdown);
// The labels a text may define: every bracketed run followed by ":".
QSet<QString> definedLabels(QStringView markdown);
// The labels of the footnotes the HTML of toHtmlBlocks refers to, one for
// each reference, in order ("^" and normalLabel).
QStringList footnoteReferences(const QString& html);

// The soft break that breakWordsAfter puts in.
inline constexpr char16_t kSoftBreak = u'\u200b';

}  // namespace MarkdownConverter
}  // namespace app
