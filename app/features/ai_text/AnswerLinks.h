#pragma once

#include <QRegularExpression>
#include <QString>

#include <functional>
#include <vector>

namespace app {

// The link forms that AI answers and template results carry, all plain
// Markdown links, and the rule that turns a time-stamp target into seconds.
// Shared by every view that shows or copies such text. Pure functions.
namespace AnswerLinks {

// "[label](target)" whose label does not begin with SCREENSHOT and whose
// target is a time stamp: "->…", "h:m:s", "m:s", "90s" or "90".
const QRegularExpression& timestampLinkPattern();
// A time-stamp target on its own (a tapped link's target).
const QRegularExpression& timestampTargetPattern();
// "[label](<uuid>@<position>)": a citation of one recording among several.
const QRegularExpression& citationLinkPattern();

bool isTimestampTarget(const QString& target);

// Every match of `pattern` (left to right, not overlapping) replaced by
// what `replacement` makes of it; the text between matches stays.
QString replaceEach(const QString& text, const QRegularExpression& pattern,
                    const std::function<QString(const QRegularExpressionMatch&)>& replacement);

// Whole seconds of a target: a trailing "s" is cut and the rest read as a
// number; else "h:m:s" or "m:s" (a part that is no number counts 0); else
// the whole as a number; anything unreadable is 0. "1:30s" is 0, "1:05" 65.
qint64 timestampSeconds(const QString& target);

// Every time-stamp link, then every citation link, becomes "[ ↗ ](target)":
// the label goes, the target stays whole.
QString rewriteAnswerLinks(const QString& markdown);

}  // namespace AnswerLinks

// A text pass (link rewrites, the paragraph repair) over a text that grows
// at its end, as a streamed answer does: what lies before a settled cut is
// passed once and kept, so each run passes only the new lines. A cut goes
// after a line end where no link form is open: every "[", "(" and "<"
// since the last cut closed before it and an even count of quotes (the
// passes' patterns cross a line end only inside these). A text that is not
// the continuation of the last one is passed whole. UI thread or any one thread.
class GrowingPass {
 public:
  using Pass = std::function<QString(const QString&)>;
  // `plainLineStart`: cut only before a line that has begun and starts with
  // neither white space nor "[", for passes that join white space across
  // lines to a link after it (the citation spacing repair).
  explicit GrowingPass(Pass pass, bool plainLineStart = false) : pass_(std::move(pass)), plainLineStart_(plainLineStart) {}
  // For a caller that always says how much is kept (`kept` >= 0 after the
  // first run): no copy of the passed text is held; a text changed within
  // the settled part is passed again from the last cut before the change.
  struct Vouched {};
  GrowingPass(Pass pass, Vouched) : pass_(std::move(pass)), vouched_(true) {}

  // The pass's output for `text`, the same as the pass of the whole text.
  // `kept`: how many first characters of `text` the caller knows to be
  // those of the last text (they are not compared again); -1: none known.
  // The output is kept here and edited in place: a copy taken of it stays.
  const QString& run(const QString& text, qsizetype kept = -1);
  // How much of the last text was passed once and kept.
  qsizetype settledSize() const { return settledSize_; }
  // How many first characters of the last output are those of the one before it.
  qsizetype keptOutput() const { return keptOutput_; }
  // How much of the last output was passed once and kept: a run of a text
  // that grew from the last one keeps at least this much.
  qsizetype settledOutput() const { return settledOutput_; }

  // Where the settled part of `text` may end: after its last line end with
  // no link form open, or 0.
  static qsizetype cutOf(QStringView text, bool plainLineStart = false);

 private:
  struct Cut {
    qsizetype source = 0;
    qsizetype output = 0;
  };
  // Back to the last cut at or before `source`.
  void rewind(qsizetype source);

  Pass pass_;
  bool plainLineStart_ = false;
  bool vouched_ = false;
  qsizetype settledSize_ = 0;
  QString settledSource_;  // the settled text, unless vouched
  std::vector<Cut> cuts_;  // each settled cut, when vouched
  // The settled part's output, then the open part's.
  QString output_;
  qsizetype settledOutput_ = 0;
  qsizetype keptOutput_ = 0;
};

}  // namespace app
