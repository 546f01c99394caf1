#pragma once

#include "features/ai_text/AnswerLinks.h"
#include "features/ai_text/MarkdownConverter.h"
#include "theme.h"
#include "utils/ClockTimer.h"

#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QTextFormat>

#include <algorithm>
#include <functional>
#include <optional>

namespace app {

// The one view of AI-written Markdown (answers, template results): the text
// goes through the paragraph-break repair and the GitHub-flavoured converter
// and is shown as HTML, each line break kept, as tall as its content with no
// scrolling of its own. Links are never followed here: a tap hands (text,
// target, title) to the owner. While an answer streams, setMarkdown() may
// come for every chunk; the view renders at most once a frame. A render of
// a continued text converts only what follows its closed top-level blocks
// and replaces only the blocks whose HTML changed (while streaming, the
// last one or two), so conversion, import and layout follow the change, not
// the answer's length. The answer is one document edited at its end (one
// selection and copy across all of it; Qt's layout of an edit starts at the
// edit and its paint starts at the view's top); a block is imported on a
// document the view keeps, its style sheet parsed once per style, and only
// what lies below the first changed block is painted again. Nothing is loaded for the HTML (no images, no files):
// every document the view makes asks this view's loader, which answers
// every resource itself, and raw HTML in the text is shown as typed.
// UI thread only.
class StreamingMarkdownBody : public QTextBrowser {
  Q_OBJECT

 public:
  static constexpr int kFrameMs = 16;
  // A render has a cost of its own besides what it adds (Qt scans every
  // table of the document when one comes or goes; the owner's list lays out
  // and repaints its scroll bar): a long answer renders less often, a frame
  // more per this many characters, at most kLongestGapMs apart.
  static constexpr int kCharsPerExtraMs = 4096;
  static constexpr int kLongestGapMs = 50;
  // The least time between two streamed renders of `characters` of text.
  static int renderGapMs(qsizetype characters) {
    return int(std::min<qsizetype>(kLongestGapMs, kFrameMs + characters / kCharsPerExtraMs));
  }
  // A run of more characters without a space (a hash, a URL, a flood of one
  // letter) gets a soft break after every this many: Qt's line breaking of
  // one unbroken word of a megabyte takes minutes. Copies leave them out.
  static constexpr int kLongestUnbrokenRun = 256;
  // HTML characters of new blocks one render imports (a screenful and
  // more): a long text shown at once (a stored answer, a new theme) shows
  // its start in the first frame and the rest in the frames after.
  static constexpr int kImportPerFrame = 8 * 1024;
  using LinkTap = std::function<void(const QString& text, const QString& target, const QString& title)>;

  explicit StreamingMarkdownBody(QWidget* parent = nullptr);
  ~StreamingMarkdownBody() override;

  // Body text, three bold heading sizes, monospaced code on a faint tint,
  // italic quotes with a bar, accent links without underline.
  static QString answerStyleSheet(const Theme& theme);

  // Renders now when no render ran in the last gap (renderGapMs), else once it ends.
  void setMarkdown(const QString& markdown);
  // What is pending renders now, the whole text.
  void flush();
  const QString& markdown() const { return markdown_; }
  bool hasPendingRender() const { return pending_; }
  int renderCount() const { return renders_; }

  // An empty sheet follows the current theme's answer style.
  void setDocumentStyle(const QString& css);
  void setLinkTap(LinkTap onTap) { onTap_ = std::move(onTap); }
  // False: the owner gives selection; links still answer taps.
  void setSelectable(bool selectable);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  QVariant loadResource(int type, const QUrl& name) override;
  // What a copy of the selection puts on the clipboard.
  QMimeData* createMimeDataFromSelection() const override;

  // The link at a point of the viewport: (text, target, title), or an empty target.
  struct Link {
    QString text;
    QString target;
    QString title;
  };
  Link linkAt(const QPoint& viewportPoint) const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void render();
  // `unchanged`: how many leading blocks are known to be the shown ones.
  // Gives the document's y where the change begins, -1 for none.
  int replaceChangedBlocks(const QStringList& blocks, qsizetype unchanged);
  void settle(const QString& tail, const QList<MarkdownConverter::HtmlBlock>& converted);
  // A block's import as the next one after the shown ones: what it adds to
  // the document, and the formats of its first block where that fills an open end.
  struct Continuation {
    QTextDocumentFragment fragment;
    QTextBlockFormat firstBlock;
    QTextCharFormat firstChar;
    std::optional<QTextListFormat> list;
    bool listGoesOn = false;
  };
  Continuation continuation(const QString& block);
  // Characters the HTML adds to a document of its own.
  int importedLength(const QString& html);
  // True when the sheet or the font changed.
  bool applyStyle();
  void fitHeight();

  QString markdown_;
  QString css_;
  // Where a block is imported before it joins the document: one for the
  // view's life, its style sheet parsed once per style, its resources asked
  // of this view.
  QTextDocument* importer_ = nullptr;
  // Each top-level block shown: its HTML and where its content ends in the
  // document (-1: not known, it came in one import with the next). An open
  // block ends in an empty block the next one fills; its own formats are kept.
  struct ShownBlock {
    QString html;
    int end = -1;
    bool open = false;
    QTextBlockFormat emptyBlock;
    QTextCharFormat emptyChar;
    int alone = -1;  // importedLength of its HTML, once asked
  };
  QList<ShownBlock> shown_;
  // The closed blocks at the start of the repaired text: their source, HTML
  // and heading ids; a continuation converts only what follows them.
  QString settledSource_;
  QStringList settledHtml_;
  QSet<QString> settledIds_;
  GrowingPass paragraphs_{&MarkdownConverter::fixMissingParagraphBreaks};
  LinkTap onTap_;
  bool pending_ = false;
  qint64 lastRenderMs_ = -1;
  int renders_ = 0;
  QPoint pressPos_;
  mutable int probeRender_ = -1;
  mutable int probeWidth_ = 0;
  mutable int probeHeight_ = 0;
  ClockTimer frame_;
};

}  // namespace app
