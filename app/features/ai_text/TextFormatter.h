#pragma once

#include <QString>

namespace app {

// Readable plain text from AI-written Markdown for the clipboard: headings
// underlined, lists indented, tables tab-separated, time-stamp and citation
// links reduced to their labels, emphasis marks gone. Never fails: on any
// error the input comes back (or, for HTML, its text without tags).
class TextFormatter {
 public:
  // Deeper HTML than this is refused (and answered tag-stripped): the walk
  // recurses, and the text comes from outside.
  static constexpr int kMaxDepth = 256;

  static QString markdownToFormattedText(const QString& markdown);
  static QString processHtmlToRichText(const QString& html);
};

}  // namespace app
