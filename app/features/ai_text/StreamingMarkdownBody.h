#pragma once

#include "features/ai_text/AnswerLinks.h"
#include "features/ai_text/MarkdownConverter.h"
#include "theme.h"
#include "utils/ClockTimer.h"

#include <QPointer>
#include <QScrollBar>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

class QAccessibleEvent;
class QMimeData;

namespace app {

// The one view of AI-written Markdown (answers, template results): the text
// goes through the paragraph-break repair and the GitHub-flavoured converter
// and is shown as HTML, each line break kept, as tall as its content with no
// scrolling of its own. Links are never followed here: a tap hands (text,
// target, title) to the owner. While an answer streams, setMarkdown() may
// come for every chunk; the view renders at most once a render gap.
//
// The answer is held as a list of its top-level blocks, each with a
// document of its own: a closed block is converted once and kept; only the
// open end is converted again. A block is imported and laid out only when
// it comes near the part of the view that is on screen (or when a copy
// needs its text); until then it counts with an estimated height, and the
// height of what lies above the screen is kept steady when an estimate
// turns exact; growth below what shows reaches the view's height (and the
// list's scroll bar) at most once a growth gap. A paint draws the blocks in
// the painted area only. Selection
// runs across blocks; a copy gives the selected blocks' text.
// Nothing is loaded for the HTML (no images, no files): every document
// the view makes asks this view's loader, which answers every resource
// itself, and raw HTML in the text is shown as typed. UI thread only.
class StreamingMarkdownBody : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kFrameMs = 16;
  static constexpr int kCharsPerExtraMs = 4096;
  static constexpr int kLongestGapMs = 50;
  static int renderGapMs(qsizetype characters) {
    return int(std::min<qsizetype>(kLongestGapMs, kFrameMs + characters / kCharsPerExtraMs));
  }
  // A run of more characters without a space gets a soft break after every
  // this many: Qt's line breaking of one unbroken word of a megabyte takes
  // minutes. Copies leave them out.
  static constexpr int kLongestUnbrokenRun = 256;
  // The open paragraph is held in parts, each a text block of its own, so
  // that a piece relays out its last line only: a part ends where one of
  // the paragraph's lines ends and has no margin below. This user state
  // marks a part the next one goes on from.
  static constexpr int kContinuedBlock = 0x70a7;
  // The view grows below what shows at most once in this many ms.
  static constexpr int kHiddenGrowthGapMs = 250;
  // Characters of a long text shown at once that one render converts.
  static constexpr int kConvertPerFrame = 32 * 1024;
  using LinkTap = std::function<void(const QString& text, const QString& target, const QString& title)>;

  explicit StreamingMarkdownBody(QWidget* parent = nullptr);
  ~StreamingMarkdownBody() override;

  static QString answerStyleSheet(const Theme& theme);

  // `kept`: how many first characters are those of the last text, as the
  // owner knows (they are not compared again); -1: none known.
  void setMarkdown(const QString& markdown, qsizetype kept = -1);
  void flush();
  const QString& markdown() const { return markdown_; }
  bool hasPendingRender() const { return pending_; }
  int renderCount() const { return renders_; }

  void setDocumentStyle(const QString& css);
  const QString& documentStyle() const { return sheet_; }
  void setLinkTap(LinkTap onTap) { onTap_ = std::move(onTap); }
  // Each render tells assistive technology what changed in the shown text
  // since the last one (at most one event a frame), while one listens: text
  // added at the end is one insertion; a text that replaces the shown one,
  // or an open block converted anew, tells what of the told text went (a
  // removal, or an update with what shows in its place).
  // Default: Qt's accessibility update.
  using Announce = std::function<void(QAccessibleEvent& event)>;
  void setAnnounce(Announce announce) { announce_ = std::move(announce); }
  void setSelectable(bool selectable);
  // The area mouse events come to (the view itself).
  QWidget* viewport() { return this; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  Q_INVOKABLE QVariant loadResource(int type, const QUrl& name);

  // The shown text, block after block (imports what is not yet imported).
  QString toPlainText() const;
  void selectAll();
  void clearSelection();
  // Positions are indices into toPlainText().
  void select(int anchor, int position);
  int selectionStart() const;
  int selectionEnd() const;
  int positionAt(const QPoint& point) const;
  QString selectedText() const;
  // The rect of the character gap before `position`, in the view's coordinates.
  QRect cursorRect(int position) const;
  // One document of the whole shown text (the blocks' HTML imported at once).
  std::unique_ptr<QTextDocument> wholeDocument() const;
  QMimeData* createMimeDataFromSelection() const;

  struct Link {
    QString text;
    QString target;
    QString title;
  };
  Link linkAt(const QPoint& point) const;

  // How many top-level blocks are shown, and how many of them are laid out.
  int blockCount() const { return int(blocks_.size()); }
  // A block's own document (imported when it is not yet).
  const QTextDocument* blockDocument(int index) const { return imported(blocks_[index]); }
  int laidOutCount() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct Block {
    QString html;
    mutable std::unique_ptr<QTextDocument> doc;  // imported; laid out when laidWidth >= 0
    mutable bool stale = false;                  // doc holds an earlier html
    mutable int laidWidth = -1;
    // Its height at one other width a layout asked for, until its text changes.
    mutable int otherWidth = -1;
    mutable qreal otherHeight = 0;
    qreal height = 0;       // exact when laid out at the view's width, else estimated
    qreal topMargin = 0;    // of its first and last element: neighbours' margins collapse
    qreal bottomMargin = 0;
    bool topFrame = false;
    bool bottomFrame = false;
    mutable int parts = 0;  // text blocks its paragraph is cut into beyond the first
  };
  struct Place {
    int block = -1;
    int position = 0;
    bool operator==(const Place&) const = default;
  };

  void render();
  Place placeOf(int position) const;
  int positionOf(const Place& place) const;
  int firstPosition(int block) const;  // a table's own document opens with an empty block
  void moveFocus(QKeyEvent* event);
  // A caret's place at (x, y) of a laid out block.
  int hitInBlock(int index, qreal x, qreal y) const;
  void scrollToSee(const QPoint& point);
  void dragScrollStep();
  // The block takes `html` by text added at its end, when that is all that changed.
  bool growInPlace(int index, const QString& html, const QRect& area);
  // The table block takes `html` by text added to its last row's cells and by new rows.
  bool growTable(int index, const QString& html);
  // The list block takes `html` by items of text after its last one.
  bool growList(int index, const QString& html);
  // The code block takes `html` by lines after its last one.
  bool growCode(int index, const QString& html);
  // The paragraph takes `html` by its text from the first character that
  // differs on (inline formatting or a link that closed), as imported.
  bool patchParagraph(int index, const QString& html);
  // The block shows `html` now, edited in place; characters [from, to) of its
  // document went in as one insertion, when from >= 0.
  void tookInPlace(int index, const QString& html, int from = -1, int to = -1);
  // The open paragraph's lines but its last two go into a part of their own.
  void splitOpenParagraph();
  // The block's parts are one paragraph again (what reads positions or lays
  // it out at another width needs that).
  void joinParts(const Block& block) const;
  bool selectionTouches(int index) const;
  void settle(const QString& tail, const QList<MarkdownConverter::HtmlBlock>& converted);
  // Whether the block before the last one of `tail` (its lines end at
  // `gapStart`, the last one's begin at `lastStart`) can no longer change.
  static bool closedBefore(QStringView tail, qsizetype gapStart, qsizetype lastStart, const QString& beforeHtml);
  // The settled blocks from `index` on are open again (all of them from 0).
  void unsettleFrom(int index);
  // Drops the part of the settled copy the paragraph pass vouches for.
  void trimSettledCopy();
  // Tells what of the told text went and what shows in its place (blocks
  // before `firstChanged` are shown as they were).
  void announceChange(int firstChanged);
  // A block's share of toPlainText(), with the line before it.
  QString plainOf(int index) const;
  // Lays out what is near the screen; keeps the part above it steady.
  void arrange();
  QTextDocument* imported(const Block& block) const;
  void layOut(Block& block);
  qreal estimate(const QString& html, int width) const;
  qreal gapBefore(int index) const;  // the overlap of two blocks' margins
  void placeBlocks(int from);
  int fullHeight() const;
  // The view's height to its blocks', unless growth below `area` waits.
  void applyHeight(const QRect& area);
  int blockAt(qreal y) const;
  Place placeAt(const QPoint& point, bool exact) const;
  QRect visibleArea() const;
  bool applyStyle();
  void restart();
  void watchScrolling();

  QString markdown_;
  qsizetype keptSinceRender_ = 0;  // first characters of markdown_ unchanged since the last render
  QString css_;
  QString sheet_;
  QFont font_;
  // An empty document with the sheet parsed once per style: each block's
  // document is a copy of it.
  std::unique_ptr<QTextDocument> pattern_;
  // A copy of the pattern a changed paragraph is imported into, never laid out.
  std::unique_ptr<QTextDocument> scratch_;
  std::vector<Block> blocks_;
  std::vector<qreal> tops_;
  int placedUpTo_ = 0;  // tops_ are right before this block
  struct SettledBlock {
    qsizetype sourceStart = 0;   // where its lines begin in the settled text
    qsizetype contextStart = 0;  // settledContext_'s size before it
    qsizetype notesStart = 0;    // settledNotes_'s size before it
    QStringList headingIds;
    QStringList headingSlugs;
  };
  // The settled text is the first settledSize_ characters of the paragraph
  // pass's output. Only its part the pass may not vouch for at the next
  // render is copied (from settledCopyFrom_ on): the rest is the pass's own.
  qsizetype settledSize_ = 0;
  qsizetype settledCopyFrom_ = 0;
  QString settledCopy_;
  QStringList settledHtml_;
  std::vector<SettledBlock> settledBlocks_;  // one for each of settledHtml_
  MarkdownConverter::HeadingIds settledIds_;
  QString settledContext_;    // the settled text's definitions (links, footnotes)
  QStringList settledNotes_;  // the settled blocks' footnote references, in order
  QHash<QString, int> settledUses_;  // a label settled blocks may name undefined → the first of them
  bool edited_ = false;       // the text changed other than at its end since the last render
  bool paragraphGrew_ = false;  // the last render added text to the open block's last paragraph
  GrowingPass paragraphs_{&MarkdownConverter::fixMissingParagraphBreaks, GrowingPass::Vouched{}};
  LinkTap onTap_;
  Announce announce_;
  struct Grown {
    int block = -1;
    int from = 0;  // the characters added, in the block's document
    int to = 0;
  };
  std::vector<Grown> grown_;  // the blocks the last render grew in place
  QString told_;               // the text assistive technology was told
  std::vector<int> toldEnds_;  // where each told block's text ends in it
  bool selectable_ = true;
  Place anchor_;
  Place focus_;
  bool selecting_ = false;
  bool pending_ = false;
  qint64 lastRenderMs_ = -1;
  int renders_ = 0;
  QPoint pressPos_;
  ClockTimer frame_;
  ClockTimer growth_;
  qint64 lastGrowthMs_ = -1;
  QPointer<QScrollBar> watched_;
  mutable int askedWidth_ = -1;  // heightForWidth() of another width, until the next change
  mutable int askedHeight_ = 0;
  ClockTimer dragScroll_;
  QPoint dragPos_;
};

}  // namespace app
