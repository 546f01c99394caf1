#include "features/ai_text/StreamingMarkdownBody.h"

#include "features/ai_text/MarkdownConverter.h"
#include "utils/Clock.h"
#include "widgets/ThemeController.h"

#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPixmap>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <tuple>

namespace app {
namespace {

qint64 nowMs() { return Clock::current().now().toMSecsSinceEpoch(); }

QString rgba(QColor color, qreal alpha = 1.0) {
  color.setAlphaF(float(color.alphaF() * alpha));
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(color.alphaF(), 0, 'f', 2);
}

// The margin of a document's first or last element, and whether that is a
// frame (a table): Qt leaves both out of a document's height, and between
// two blocks puts the larger of the two.
std::pair<qreal, bool> edgeMargin(QTextDocument& doc, bool top) {
  QTextFrame* root = doc.rootFrame();
  QTextFrame::iterator it = top ? root->begin() : root->end();
  if (!top) {
    if (it == root->begin()) return {0, false};
    --it;
  } else if (!it.currentFrame() && it.currentBlock().length() == 1) {
    // A document that opens with a table has an empty block before it.
    QTextFrame::iterator next = it;
    ++next;
    if (!next.atEnd() && next.currentFrame()) it = next;
  }
  if (QTextFrame* frame = it.currentFrame()) {
    const QTextFrameFormat format = frame->frameFormat();
    return {top ? format.topMargin() : format.bottomMargin(), true};
  }
  const QTextBlockFormat format = it.currentBlock().blockFormat();
  return {top ? format.topMargin() : format.bottomMargin(), false};
}

// The escapes the converter writes in text.
const std::pair<QLatin1StringView, char16_t> entities[] = {
    {QLatin1StringView("&amp;"), u'&'}, {QLatin1StringView("&lt;"), u'<'},
    {QLatin1StringView("&gt;"), u'>'}, {QLatin1StringView("&quot;"), u'"'}};

// The escape `html` starts with, added to `text` as its character: its
// length, or 0 when it is none of the converter's.
qsizetype appendEntity(QStringView html, QString& text) {
  const auto* entity =
      std::find_if(std::begin(entities), std::end(entities), [&](const auto& e) { return html.startsWith(e.first); });
  if (entity == std::end(entities)) return 0;
  text += QChar(entity->second);
  return entity->first.size();
}

// What a block's new HTML adds to the shown one when it only grows its last
// text: the same tags and text up to the old end of that text, then more
// characters of it, then the same end tags. Qt would import that text into
// the same element, so it goes in with the last character's format. The
// characters are given as Qt keeps them (`pre`: inside preformatted text,
// where white space stays; a line break tag is a line separator); none when
// the HTML changed otherwise, when they hold a line end of code or another
// tag, or when Qt's white space rules could make the two differ.
std::optional<QString> grownText(QStringView old, QStringView now, bool* pre) {
  if (now.size() <= old.size()) return std::nullopt;
  qsizetype end = old.size();
  while (end > 0) {
    if (old[end - 1] == u'\n') {
      --end;
      continue;
    }
    if (old[end - 1] != u'>') break;
    const qsizetype open = old.lastIndexOf(u'<', end - 1);
    if (open < 0 || old[open + 1] != u'/') break;
    const QStringView tag = old.mid(open, end - open);
    end = open;
    // The empty cells a row is filled up with stay after the text too.
    if ((tag == u"</td>" || tag == u"</th>") && end > 0 && old[end - 1] == u'>') {
      const qsizetype cell = old.lastIndexOf(u'<', end - 1);
      if (cell >= 0 && old.mid(cell + 1, 2) == tag.mid(2, 2)) end = cell;
    }
  }
  if (end == 0 || old[end - 1] == u'>') return std::nullopt;
  const QStringView closing = old.mid(end);
  if (!now.endsWith(closing) || !now.startsWith(old.left(end))) return std::nullopt;
  *pre = closing.contains(QLatin1String("</pre>"));
  if (!*pre && old[end - 1].isSpace()) return std::nullopt;
  const QStringView added = now.mid(end, now.size() - old.size());
  QString text;
  text.reserve(added.size());
  static const QLatin1StringView lineBreak("<br />\n");
  for (qsizetype i = 0; i < added.size(); ++i) {
    const QChar c = added[i];
    // A line break in a paragraph is a line separator in Qt's text, and the
    // line end after it is folded away; the next line starts with no space.
    if (!*pre && added.mid(i).startsWith(lineBreak) && i + qsizetype(lineBreak.size()) < added.size() &&
        !added[i + lineBreak.size()].isSpace()) {
      text += QChar(QChar::LineSeparator);
      i += lineBreak.size() - 1;
      continue;
    }
    // A new line of code is a new block with margins of its own: imported again.
    if (c == u'<' || c == u'>' || c == u'\r' || c == u'\n') return std::nullopt;
    if (c == u'&') {
      const qsizetype length = appendEntity(added.mid(i), text);
      if (length == 0) return std::nullopt;
      i += length - 1;
      continue;
    }
    // Outside preformatted text Qt folds runs of white space: only single spaces between words pass.
    if (!*pre && c.isSpace() && (c != u' ' || i + 1 == added.size() || added[i + 1].isSpace())) return std::nullopt;
    text += c;
  }
  return text;
}

// A table's cells as the converter writes them: one row a "<tr>", each cell
// its opening tag ("<td>", "<th align=\"right\">") and its content; none
// for anything else.
struct HtmlCell {
  QStringView open;
  QStringView content;
};
struct HtmlTable {
  std::vector<std::vector<HtmlCell>> rows;
  int headerRows = 0;
  qsizetype lastRowStart = -1;  // where the last row's "<tr>" begins
};
std::optional<HtmlTable> tableOf(QStringView html) {
  static const QLatin1StringView rowOpen("<tr>\n");
  static const QLatin1StringView rowClose("</tr>\n");
  if (!html.startsWith(QLatin1String("<table>\n")) || !html.endsWith(QLatin1String("</table>\n"))) return std::nullopt;
  HtmlTable table;
  const qsizetype bodyAt = html.indexOf(QLatin1String("<tbody>"));
  for (qsizetype at = html.indexOf(rowOpen); at >= 0; at = html.indexOf(rowOpen, at)) {
    const qsizetype end = html.indexOf(rowClose, at);
    if (end < 0) return std::nullopt;
    if (bodyAt < 0 || at < bodyAt) ++table.headerRows;
    table.lastRowStart = at;
    std::vector<HtmlCell> cells;
    for (qsizetype cell = at + rowOpen.size(); cell < end;) {
      const QStringView kind = html.mid(cell, 3);
      if (kind != u"<td" && kind != u"<th") return std::nullopt;
      const qsizetype openEnd = html.indexOf(u'>', cell);
      const QLatin1StringView close(html[cell + 2] == u'd' ? "</td>\n" : "</th>\n");
      const qsizetype closeAt = html.indexOf(close, openEnd);
      if (openEnd < 0 || closeAt < 0 || closeAt > end) return std::nullopt;
      cells.push_back({html.mid(cell, openEnd + 1 - cell), html.mid(openEnd + 1, closeAt - openEnd - 1)});
      cell = closeAt + close.size();
    }
    table.rows.push_back(std::move(cells));
    at = end + rowClose.size();
  }
  if (table.rows.empty()) return std::nullopt;
  return table;
}

// HTML text as Qt keeps it, when it is plain text (escapes, no tags) whose
// white space Qt keeps as it is: in preformatted text all of it but line
// ends, else single spaces between words (`continues`: the text goes on
// after a word); none else.
std::optional<QString> plainText(QStringView html, bool pre = false, bool continues = false) {
  QString text;
  text.reserve(html.size());
  for (qsizetype i = 0; i < html.size(); ++i) {
    const QChar c = html[i];
    if (c == u'<' || c == u'>' || c == u'\r' || c == u'\n') return std::nullopt;
    if (c == u'&') {
      const qsizetype length = appendEntity(html.mid(i), text);
      if (length == 0) return std::nullopt;
      i += length - 1;
      continue;
    }
    if (!pre && c.isSpace() && (c != u' ' || (i == 0 && !continues) || i + 1 == html.size() || html[i + 1].isSpace())) {
      return std::nullopt;
    }
    text += c;
  }
  return text;
}

// The items a list's HTML adds after `stem`: each "<li>" with plain text.
std::optional<QStringList> addedItems(QStringView rest) {
  static const QLatin1StringView open("<li>");
  static const QLatin1StringView close("</li>\n");
  QStringList items;
  while (!rest.isEmpty()) {
    const qsizetype end = rest.indexOf(close);
    if (!rest.startsWith(open) || end < 0) return std::nullopt;
    const std::optional<QString> text = plainText(rest.mid(open.size(), end - open.size()));
    if (!text) return std::nullopt;
    items.append(*text);
    rest = rest.mid(end + close.size());
  }
  return items;
}

// The whole answer's text for assistive technology, read only, as Qt's
// text edits give theirs (the blocks' own documents are no widgets).
class BodyAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit BodyAccessible(StreamingMarkdownBody* body) : QAccessibleWidget(body, QAccessible::EditableText) {}

  StreamingMarkdownBody* body() const { return static_cast<StreamingMarkdownBody*>(widget()); }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return plain();
    return QAccessibleWidget::text(t);
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    if (index == 0 && selectionCount() == 1) {
      *start = body()->selectionStart();
      *end = body()->selectionEnd();
    }
  }
  int selectionCount() const override { return body()->selectionStart() < body()->selectionEnd() ? 1 : 0; }
  void addSelection(int start, int end) override { body()->select(start, end); }
  void removeSelection(int) override { body()->clearSelection(); }
  void setSelection(int, int start, int end) override { body()->select(start, end); }
  int cursorPosition() const override { return body()->selectionEnd(); }
  void setCursorPosition(int position) override { body()->select(position, position); }
  QString text(int start, int end) const override { return plain().mid(start, end - start); }
  int characterCount() const override { return int(plain().size()); }
  QRect characterRect(int offset) const override {
    const QRect at = body()->cursorRect(offset);
    const QRect next = body()->cursorRect(offset + 1);
    const int width = next.y() == at.y() && next.x() > at.x() ? next.x() - at.x() : 1;
    return QRect(body()->mapToGlobal(at.topLeft()), QSize(width, at.height()));
  }
  int offsetAtPoint(const QPoint& point) const override { return body()->positionAt(body()->mapFromGlobal(point)); }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }

 private:
  QString plain() const { return body()->toPlainText(); }
};

QAccessibleInterface* bodyAccessible(const QString& className, QObject* object) {
  if (className != QLatin1String("app::StreamingMarkdownBody") || !object->isWidgetType()) return nullptr;
  return new BodyAccessible(static_cast<StreamingMarkdownBody*>(object));
}

}  // namespace

StreamingMarkdownBody::StreamingMarkdownBody(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("markdownBody"));
  static const bool accessible = [] {
    QAccessible::installFactory(&bodyAccessible);
    return true;
  }();
  Q_UNUSED(accessible);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAutoFillBackground(false);
  // Blocks are laid out from the top left: a render that makes the view
  // taller paints only what it adds.
  setAttribute(Qt::WA_StaticContents);
  setMouseTracking(true);
  setSelectable(true);
  applyStyle();
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] {
    if (applyStyle()) restart();
  });
}

StreamingMarkdownBody::~StreamingMarkdownBody() = default;

QString StreamingMarkdownBody::answerStyleSheet(const Theme& theme) {
  const Theme::Colors& c = theme.colors;
  return QStringLiteral(
             "body { color: %1; }"
             "h1 { font-size: 1.35em; font-weight: bold; margin-top: 10px; margin-bottom: 6px; }"
             "h2 { font-size: 1.22em; font-weight: bold; margin-top: 8px; margin-bottom: 4px; }"
             "h3, h4, h5, h6 { font-size: 1.1em; font-weight: bold; margin-top: 6px; margin-bottom: 4px; }"
             "p { margin-top: 0px; margin-bottom: 8px; }"
             "code { font-family: monospace; background-color: %2; }"
             "pre { font-family: monospace; background-color: %2; padding: 6px; }"
             "blockquote { font-style: italic; margin-left: 8px; padding-left: 8px;"
             " border-left: 3px solid %3; }"
             "a { color: %4; text-decoration: none; }"
             "table { border-collapse: collapse; }"
             "th, td { border: 1px solid %3; padding: 3px 6px; }"
             "th { font-weight: bold; }"
             "del { text-decoration: line-through; }")
      .arg(rgba(c.text), rgba(c.text, 0.07), rgba(c.text, 0.25), rgba(c.primary));
}

void StreamingMarkdownBody::setMarkdown(const QString& markdown, qsizetype kept) {
  // A continuation is appended to a text of the view's own: sharing the
  // owner's would make the owner's next edit copy the whole answer.
  const qsizetype edgeOfLast = markdown_.size();
  qsizetype same = 0;
  if (kept >= 0) {
    same = std::min({kept, markdown.size(), markdown_.size()});
    markdown_.truncate(same);
    markdown_.append(QStringView(markdown).mid(same));
  } else if (markdown.size() > markdown_.size() && QStringView(markdown).startsWith(markdown_)) {
    same = markdown_.size();
    markdown_.append(QStringView(markdown).mid(markdown_.size()));
  } else {
    // Another text: what it shares with the shown one from the start stays.
    const qsizetype most = std::min(markdown.size(), markdown_.size());
    const QChar* a = markdown.constData();
    const QChar* b = markdown_.constData();
    same = std::mismatch(a, a + most, b).first - a;
    markdown_.truncate(same);
    markdown_.append(QStringView(markdown).mid(same));
  }
  if (same < edgeOfLast) edited_ = true;
  keptSinceRender_ = std::min(keptSinceRender_, same);
  const qint64 now = nowMs();
  const int gap = renderGapMs(markdown_.size());
  if (lastRenderMs_ < 0 || now - lastRenderMs_ >= gap) {
    render();
    return;
  }
  pending_ = true;
  if (!frame_.isActive()) {
    frame_ = Clock::current().singleShot(std::chrono::milliseconds(lastRenderMs_ + gap - now), [this] { render(); });
  }
}

void StreamingMarkdownBody::flush() {
  while (pending_) render();
  if (growth_.isActive()) {
    lastGrowthMs_ = -1;
    arrange();
  }
}

void StreamingMarkdownBody::render() {
  frame_.cancel();
  pending_ = false;
  lastRenderMs_ = markdown_.isEmpty() && blocks_.empty() ? -1 : nowMs();
  ++renders_;
  paragraphGrew_ = false;
  // Only the last block is held in parts: one that is no longer last is joined.
  const qsizetype splitBefore = !blocks_.empty() && blocks_.back().parts > 0 ? qsizetype(blocks_.size()) - 1 : -1;
  const QString& fixed = paragraphs_.run(markdown_, keptSinceRender_);
  keptSinceRender_ = markdown_.size();
  // Of the settled text only what the paragraph pass does not vouch for is compared.
  // What it does not vouch for before the copy's start changed: the text was
  // edited there.
  const qsizetype vouched = std::min(paragraphs_.keptOutput(), settledSize_);
  if (fixed.size() < settledSize_ || vouched < settledCopyFrom_ ||
      QStringView(fixed).mid(vouched, settledSize_ - vouched) !=
          QStringView(settledCopy_).mid(vouched - settledCopyFrom_)) {
    unsettleFrom(0);
  }
  // A settled footnote reference may name a definition in the open text,
  // which an edit there may have taken away. The parser counts a lone "\r"
  // as a line end: such a text is converted whole.
  if ((edited_ && !settledNotes_.isEmpty()) || QStringView(fixed).mid(settledSize_).contains(u'\r')) {
    unsettleFrom(0);
  }
  const bool local = !QStringView(fixed).mid(settledSize_).contains(u'\r');
  edited_ = false;
  // A label a settled block names without its definition, defined now:
  // that block and the ones after it are converted again.
  if (!settledUses_.isEmpty() && QStringView(fixed).mid(settledSize_).contains(QLatin1String("]:"))) {
    int from = int(settledHtml_.size());
    for (const QString& label : MarkdownConverter::definedLabels(QStringView(fixed).mid(settledSize_))) {
      const auto found = settledUses_.constFind(label);
      if (found != settledUses_.constEnd()) from = std::min(from, *found);
    }
    unsettleFrom(from);
  }
  // A long text shown at once (a stored answer) is converted a frame's
  // share at a time: its start shows in the first frame, the rest follows.
  QString tail = fixed.mid(settledSize_);
  bool cut = false;
  if (local && tail.size() > 2 * kConvertPerFrame) {
    const qsizetype lineEnd = tail.indexOf(u'\n', kConvertPerFrame);
    if (lineEnd >= 0 && lineEnd + 1 < tail.size()) {
      tail.truncate(lineEnd + 1);
      cut = true;
    }
  }
  // The settled text's definitions and footnote references go before the
  // open text, so that its links resolve and its notes number on as in the
  // whole; the paragraph after them (it closes a footnote's definition) is
  // left out of what shows.
  QString context;
  if (!settledContext_.isEmpty() || !settledNotes_.isEmpty()) {
    context = settledContext_ + QStringLiteral("\n\n");
    for (const QString& note : settledNotes_) context += u'[' + note + QStringLiteral("] ");
    if (settledNotes_.isEmpty()) context += u'.';
    context += QStringLiteral("\n\n");
  }
  const int contextLines = int(context.count(u'\n'));
  QList<MarkdownConverter::HtmlBlock> converted =
      MarkdownConverter::toHtmlBlocks(context.isEmpty() ? tail : context + tail, settledIds_, kLongestUnbrokenRun);
  if (contextLines > 0) {
    converted.removeIf([contextLines](const MarkdownConverter::HtmlBlock& b) {
      return b.startLine > 0 && b.startLine <= contextLines;
    });
    for (MarkdownConverter::HtmlBlock& b : converted) {
      if (b.startLine == 0) continue;
      b.startLine -= contextLines;
      b.endLine -= contextLines;
    }
  }
  // The settled blocks are the first shown ones: only what follows them is compared.
  const qsizetype settled = settledHtml_.size();
  const qsizetype count = settled + converted.size();
  qsizetype keep = std::min<qsizetype>(settled, qsizetype(blocks_.size()));
  while (keep < qsizetype(blocks_.size()) && keep < count && blocks_[keep].html == converted[keep - settled].html) ++keep;
  grown_ = {};
  bool onlyGrown = count == qsizetype(blocks_.size());
  const QRect area = visibleArea();
  for (qsizetype i = keep; i < count; ++i) {
    const QString& html = i < settled ? settledHtml_[i] : converted[i - settled].html;
    if (i < qsizetype(blocks_.size())) {
      Block& block = blocks_[i];
      if (block.html == html || growInPlace(int(i), html, area)) continue;
      onlyGrown = false;
      // The open block keeps its last height as the estimate: it mostly grows by a line.
      // Its document is imported again in place: a fresh copy of the pattern
      // and the old one's teardown cost more than the import of a paragraph.
      block.html = html;
      block.stale = true;
      block.laidWidth = -1;
      block.otherWidth = -1;
    } else {
      Block block;
      block.html = html;
      block.height = estimate(html, width());
      blocks_.push_back(std::move(block));
    }
  }
  if (!onlyGrown) grown_.clear();
  const bool changed = keep < count || qsizetype(blocks_.size()) != count;
  blocks_.resize(count);
  if (splitBefore >= 0 && splitBefore + 1 < count) joinParts(blocks_[splitBefore]);
  if (local) settle(tail, converted);
  trimSettledCopy();
  announceChange(int(keep));
  if (paragraphGrew_) splitOpenParagraph();
  if (cut) {
    pending_ = true;
    frame_ = Clock::current().singleShot(std::chrono::milliseconds(kFrameMs), [this] { render(); });
  }
  if (!changed) return;
  askedWidth_ = -1;
  placedUpTo_ = std::min<int>(placedUpTo_, int(keep));
  const int firstChanged = int(keep);
  arrange();
  if (firstChanged < int(blocks_.size())) {
    const int top = int(tops_[firstChanged]);
    update(QRect(0, top, width(), std::max(0, height() - top)));
  } else {
    update();
  }
}

bool StreamingMarkdownBody::growInPlace(int index, const QString& html, const QRect& area) {
  Block& block = blocks_[index];
  if (!block.doc || block.stale) return false;
  // A block laid out away from the screen is left to be imported when it
  // comes near (Qt would lay out what goes into it at once).
  if (block.doc->textWidth() > 0) {
    placeBlocks(placedUpTo_);
    const qreal top = tops_[index];
    if (area.isEmpty() || top + block.height < area.top() - area.height() || top >= area.bottom() + area.height()) {
      return false;
    }
  }
  bool pre = false;
  const std::optional<QString> text = grownText(block.html, html, &pre);
  if (!text) {
    return growTable(index, html) || growList(index, html) || growCode(index, html) || patchParagraph(index, html);
  }
  QTextDocument* doc = block.doc.get();
  QTextBlock last = doc->lastBlock();
  while (last.isValid() && last.length() <= 1) last = last.previous();
  if (!last.isValid()) return false;
  // The added characters go after the old last one, in its format; Qt lays
  // out again only the paragraph they join (and the lines they add).
  QTextCursor cursor(doc);
  const int from = last.position() + last.length() - 1;
  cursor.setPosition(from);
  // In an edit block the insertion asks for no cursor place of its own
  // (that shapes the line again); the edit's end asks once, after the
  // layout. Qt drops a text block's shaping after its layout unless told to
  // keep it: kept until then, the ask shapes nothing again.
  QTextLayout* layout = last.layout();
  layout->setCacheEnabled(true);
  cursor.beginEditBlock();
  cursor.insertText(*text);
  cursor.endEditBlock();
  layout->setCacheEnabled(false);
  tookInPlace(index, html, from, cursor.position());
  paragraphGrew_ = index + 1 == int(blocks_.size());
  return true;
}

bool StreamingMarkdownBody::patchParagraph(int index, const QString& html) {
  Block& block = blocks_[index];
  static const QLatin1StringView open("<p>");
  static const QLatin1StringView close("</p>\n");
  if (!block.html.startsWith(open) || !html.startsWith(open) || !html.endsWith(close) ||
      html.indexOf(close) != html.size() - close.size() || html.contains(QLatin1String("<img")) ||
      block.doc->textWidth() <= 0 || selectionTouches(index)) {
    return false;
  }
  QTextDocument* doc = block.doc.get();
  if (doc->blockCount() != block.parts + 1 || !doc->rootFrame()->childFrames().isEmpty()) return false;
  // The new paragraph as an import holds it, then held against the shown
  // one: what is the same from the start stays, with its layout.
  if (!scratch_) {
    scratch_.reset(pattern_->clone(this));
    scratch_->setUndoRedoEnabled(false);
  }
  scratch_->setHtml(html.trimmed());
  const QTextBlock source = scratch_->firstBlock();
  if (scratch_->blockCount() != 1 || !scratch_->rootFrame()->childFrames().isEmpty() ||
      source.text().contains(QChar::ObjectReplacementCharacter) ||
      source.blockFormat() != doc->lastBlock().blockFormat() || source.charFormat() != doc->lastBlock().charFormat()) {
    return false;
  }
  // The first place where the text or its format differs, in the paragraph's
  // characters (the parts' line ends left out), and the part it falls in.
  struct Run {
    int start;  // in the paragraph's characters
    QString text;
    QTextCharFormat format;
  };
  const auto runsOf = [](QTextBlock b, int start, std::vector<Run>& runs) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      runs.push_back({start + f.position() - b.position(), f.text(), f.charFormat()});
    }
  };
  std::vector<Run> shown;
  std::vector<int> partStarts;
  int length = 0;
  for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next()) {
    partStarts.push_back(length);
    runsOf(b, length, shown);
    length += b.length() - 1;
  }
  std::vector<Run> wanted;
  runsOf(source, 0, wanted);
  int same = 0;
  for (std::size_t a = 0, b = 0; a < shown.size() && b < wanted.size();) {
    const Run& x = shown[a];
    const Run& y = wanted[b];
    const int from = std::max(x.start, y.start);
    const int to = std::min(x.start + int(x.text.size()), y.start + int(y.text.size()));
    if (x.format != y.format) break;
    int k = from;
    while (k < to && x.text[k - x.start] == y.text[k - y.start]) ++k;
    same = k;
    if (k < to) break;
    if (x.start + x.text.size() == to) ++a;
    if (y.start + y.text.size() == to) ++b;
  }
  int part = int(std::upper_bound(partStarts.begin(), partStarts.end(), same) - partStarts.begin()) - 1;
  // A cut at a part's start goes on from the part before's end: that part stays the last.
  if (part > 0 && same == partStarts[part]) --part;
  const int at = same + part;  // in the document, with the line ends of the parts before
  QTextCursor cursor(doc);
  cursor.beginEditBlock();
  cursor.setPosition(at);
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
  if (part < block.parts) {
    cursor.setBlockFormat(source.blockFormat());
    block.parts = part;
  }
  for (const Run& run : wanted) {
    const int end = run.start + int(run.text.size());
    if (end <= same) continue;
    cursor.insertText(run.text.mid(std::max(0, same - run.start)), run.format);
  }
  cursor.endEditBlock();
  cursor.block().setUserState(-1);
  tookInPlace(index, html);
  paragraphGrew_ = index + 1 == int(blocks_.size());
  return true;
}

bool StreamingMarkdownBody::selectionTouches(int index) const {
  if (anchor_.block < 0) return false;
  return std::min(anchor_.block, focus_.block) <= index && index <= std::max(anchor_.block, focus_.block);
}

namespace {

// Whether Qt lays out `text` left to right whatever the text before or
// after it: no right-to-left letters, digits or direction marks.
bool leftToRightOnly(QStringView text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t c = text[i].unicode();
    if (c < 0x0590) continue;
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
    }
    switch (QChar::direction(c)) {
      case QChar::DirR: case QChar::DirAL: case QChar::DirAN: case QChar::DirRLE: case QChar::DirRLO:
      case QChar::DirLRE: case QChar::DirLRO: case QChar::DirPDF: case QChar::DirRLI: case QChar::DirLRI:
      case QChar::DirFSI: case QChar::DirPDI:
        return false;
      default: break;
    }
  }
  return true;
}

}  // namespace

void StreamingMarkdownBody::splitOpenParagraph() {
  // Qt shapes and breaks a paragraph whole after any edit in it: a long
  // open paragraph would cost its whole layout a piece. Its lines but the
  // last go into a part of their own, cut where a line ends after a space;
  // the part keeps the paragraph's format without its bottom margin, so the
  // lines stand where they stood. Lines break first-fit and a break after a
  // space depends on the character after it only, so what comes later
  // cannot move them.
  const int index = int(blocks_.size()) - 1;
  Block& block = blocks_[index];
  if (!block.doc || block.stale || block.doc->textWidth() <= 0 || !block.html.startsWith(QLatin1String("<p>"))) return;
  if (selectionTouches(index)) return;
  QTextDocument* doc = block.doc.get();
  if (doc->blockCount() != block.parts + 1 || !doc->rootFrame()->childFrames().isEmpty()) return;
  const QTextBlock last = doc->lastBlock();
  const QTextLayout* layout = last.layout();
  const int lines = layout ? layout->lineCount() : 0;
  if (lines < 2) return;
  const int at = layout->lineAt(lines - 1).textStart();
  const QString text = last.text();
  if (at <= 0 || at >= text.size() || text[at - 1] != u' ') return;
  const QTextBlockFormat format = last.blockFormat();
  if (last.textList() || format.topMargin() != 0 || format.textIndent() != 0 ||
      (format.alignment() & Qt::AlignJustify) || !leftToRightOnly(text)) {
    return;
  }
  QTextBlockFormat part = format;
  part.setBottomMargin(0);
  QTextCursor cursor(doc);
  cursor.setPosition(last.position() + at);
  cursor.beginEditBlock();
  cursor.insertBlock(format, last.charFormat());
  QTextCursor above(cursor.block().previous());
  above.setBlockFormat(part);
  cursor.endEditBlock();
  cursor.block().previous().setUserState(kContinuedBlock);
  ++block.parts;
}

void StreamingMarkdownBody::joinParts(const Block& block) const {
  if (block.parts == 0) return;
  if (!block.doc || block.stale) {
    block.parts = 0;
    return;
  }
  QTextDocument* doc = block.doc.get();
  // The paragraph's own formats are the last part's.
  const QTextBlock last = doc->lastBlock();
  const QTextBlockFormat format = last.blockFormat();
  const QTextCharFormat charFormat = last.charFormat();
  std::vector<int> ends;
  for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next()) {
    if (b.userState() == kContinuedBlock) ends.push_back(b.position() + b.length() - 1);
  }
  QTextCursor cursor(doc);
  cursor.beginEditBlock();
  for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
    cursor.setPosition(*it);
    cursor.deleteChar();
  }
  cursor.setBlockFormat(format);
  cursor.setBlockCharFormat(charFormat);
  cursor.endEditBlock();
  cursor.block().setUserState(-1);
  block.parts = 0;
}

void StreamingMarkdownBody::tookInPlace(int index, const QString& html, int from, int to) {
  Block& block = blocks_[index];
  block.html = html;
  block.otherWidth = -1;
  if (block.laidWidth >= 0) block.laidWidth = -1;  // its height is read again, at the width it keeps
  if (from >= 0) grown_.push_back({index, from, to});
}

bool StreamingMarkdownBody::growTable(int index, const QString& html) {
  Block& block = blocks_[index];
  // The rows before the last one stay; the last one's cells only take text
  // at their ends, and the rows after it hold plain text.
  const std::optional<HtmlTable> was = tableOf(block.html);
  if (!was || was->headerRows >= int(was->rows.size())) return false;
  if (!QStringView(html).startsWith(QStringView(block.html).left(was->lastRowStart))) return false;
  const std::optional<HtmlTable> now = tableOf(html);
  if (!now || now->rows.size() < was->rows.size() || now->headerRows != was->headerRows) return false;
  QTextTable* table = nullptr;
  for (auto it = block.doc->rootFrame()->begin(); !it.atEnd(); ++it) {
    if (!it.currentFrame()) continue;
    if (table) return false;
    table = qobject_cast<QTextTable*>(it.currentFrame());
    if (!table) return false;
  }
  const int columns = int(was->rows.front().size());
  const int lastRow = int(was->rows.size()) - 1;
  if (!table || table->rows() != lastRow + 1 || table->columns() != columns) return false;
  struct Fill {
    int row = 0;
    int column = 0;
    QString text;
    // For an empty cell, the formats of a cell of the same kind with plain
    // text: Qt's import gives an empty one neither its paragraph's format
    // nor that of text in it (a cell's block holds the cell's own format).
    bool empty = false;
    QTextBlockFormat blockFormat;
    QTextCharFormat charFormat;
  };
  std::vector<Fill> fills;
  for (int r = lastRow; r < int(now->rows.size()); ++r) {
    const std::vector<HtmlCell>& cells = now->rows[r];
    if (int(cells.size()) != columns) return false;
    for (int c = 0; c < columns; ++c) {
      QStringView before;
      if (r == lastRow) {
        if (was->rows[r][c].open != cells[c].open) return false;
        if (was->rows[r][c].content == cells[c].content) continue;
        before = was->rows[r][c].content;
      }
      const std::optional<QString> oldText = plainText(before);
      const std::optional<QString> newText = plainText(cells[c].content);
      if (!oldText || !newText || !newText->startsWith(*oldText)) return false;
      if (newText->size() == oldText->size()) continue;
      Fill fill{r, c, newText->mid(oldText->size())};
      fill.empty = oldText->isEmpty();
      if (fill.empty) {
        // The same column first, then the rest of the shown body.
        bool found = false;
        for (int k = 0; k < columns && !found; ++k) {
          const int column = (c + k) % columns;
          for (int row = lastRow; row >= was->headerRows && !found; --row) {
            const QTextBlock text = table->cellAt(row, column).firstCursorPosition().block();
            found = now->rows[row][column].open == cells[c].open && text.length() > 1 &&
                    plainText(now->rows[row][column].content).has_value() && text.begin().fragment().isValid();
            if (found) {
              fill.blockFormat = text.blockFormat();
              fill.charFormat = text.begin().fragment().charFormat();
            }
          }
        }
        if (!found) return false;
      }
      fills.push_back(std::move(fill));
    }
  }
  QTextCursor edit(block.doc.get());
  edit.beginEditBlock();
  const int added = int(now->rows.size()) - 1 - lastRow;
  if (added > 0) {
    table->appendRows(added);
    for (int r = lastRow + 1; r <= lastRow + added; ++r) {
      for (int c = 0; c < columns; ++c) table->cellAt(r, c).setFormat(table->cellAt(lastRow, c).format());
    }
  }
  int from = 0;
  int to = 0;
  for (const Fill& fill : fills) {
    const QTextTableCell cell = table->cellAt(fill.row, fill.column);
    QTextCursor cursor = fill.empty ? cell.firstCursorPosition() : cell.lastCursorPosition();
    from = cursor.position();
    if (fill.empty) {
      cursor.setBlockFormat(fill.blockFormat);
      cursor.insertText(fill.text, fill.charFormat);
    } else {
      cursor.insertText(fill.text);
    }
    to = cursor.position();
  }
  edit.endEditBlock();
  // One insertion is told as one; more are told as the block's new text.
  if (fills.size() == 1 && added == 0) {
    tookInPlace(index, html, from, to);
  } else {
    tookInPlace(index, html);
  }
  return true;
}

bool StreamingMarkdownBody::growList(int index, const QString& html) {
  Block& block = blocks_[index];
  const QString& old = block.html;
  // A list of one level whose items are text: text added to its last item
  // and new items of plain text after it.
  const bool bullets = old.startsWith(QLatin1String("<ul>\n"));
  if (!bullets && !old.startsWith(QLatin1String("<ol"))) return false;
  const QLatin1StringView close(bullets ? "</li>\n</ul>\n" : "</li>\n</ol>\n");
  if (!old.endsWith(close) || !html.endsWith(close) || old.count(QLatin1String("<ul")) + old.count(QLatin1String("<ol")) != 1) {
    return false;
  }
  for (const char* tag : {"<p", "<pre", "<blockquote", "<table", "<h", "<div", "<input"}) {
    if (old.contains(QLatin1String(tag))) return false;
  }
  const qsizetype stem = old.size() - close.size();
  if (!QStringView(html).startsWith(QStringView(old).left(stem))) return false;
  // What the last item takes, then the new items.
  const QStringView rest = QStringView(html).mid(stem, html.size() - old.size() + 6);
  const qsizetype itemEnd = rest.indexOf(QLatin1String("</li>\n"));
  // Text it takes goes on in the format of its last character: that must be
  // text, not the end of a tag.
  const QChar lastChar = old[stem - 1];
  const std::optional<QString> grown = plainText(rest.left(itemEnd), false, true);
  const std::optional<QStringList> items = addedItems(rest.mid(itemEnd + 6));
  if (!grown || !items || items->isEmpty() || items->contains(QString())) return false;
  if (!grown->isEmpty() && (lastChar == u'>' || lastChar.isSpace())) return false;
  // Qt takes an empty item out of the list, margins and all: the last one
  // shown has text. The formats come from it: its own for the new last, and
  // without its bottom margin (the list's) for the ones before; the text's
  // that of an item's paragraph.
  QTextBlock last = block.doc->lastBlock();
  QTextList* list = last.textList();
  if (!list || list->count() < 2 || list->item(list->count() - 1) != last || last.length() <= 1) return false;
  const QTextBlockFormat lastFormat = last.blockFormat();
  QTextBlockFormat between = lastFormat;
  between.clearProperty(QTextFormat::BlockBottomMargin);
  const QTextCharFormat text = last.charFormat();
  QTextCursor cursor(block.doc.get());
  cursor.setPosition(last.position() + last.length() - 1);
  cursor.beginEditBlock();
  const int from = cursor.position();
  if (!grown->isEmpty()) cursor.insertText(*grown);
  for (const QString& item : *items) {
    cursor.setBlockFormat(between);
    cursor.insertBlock(lastFormat, text);
    cursor.insertText(item, text);
  }
  cursor.endEditBlock();
  tookInPlace(index, html, from, cursor.position());
  return true;
}

bool StreamingMarkdownBody::growCode(int index, const QString& html) {
  Block& block = blocks_[index];
  const QString& old = block.html;
  // A block of code that takes lines at its end (and text on its last one).
  static const QLatin1StringView close("\n</code></pre>\n");
  if (!old.startsWith(QLatin1String("<pre")) || !old.endsWith(close) || !html.endsWith(close)) return false;
  const qsizetype codeOpen = old.indexOf(QLatin1String("<code"));
  const qsizetype content = codeOpen < 0 ? -1 : old.indexOf(u'>', codeOpen) + 1;
  const qsizetype stem = old.size() - close.size();
  if (content <= 0 || stem <= content || !QStringView(html).startsWith(QStringView(old).left(stem))) return false;
  const QStringView added = QStringView(html).mid(stem, html.size() - old.size());
  if (!added.contains(u'\n')) return false;
  QStringList lines;
  for (const QStringView line : added.split(u'\n')) {
    const std::optional<QString> text = plainText(line, true);
    if (!text) return false;
    lines.append(*text);
  }
  // Qt holds each line as a block and an empty one after the last, with the
  // bottom margin; a line between has that block's format without it. The
  // last line's text gives the characters' format.
  const QTextBlock end = block.doc->lastBlock();
  const QTextBlock last = end.previous();
  if (end.length() != 1 || !last.isValid() || last.length() <= 1) return false;
  QTextBlockFormat between = end.blockFormat();
  between.clearProperty(QTextFormat::BlockBottomMargin);
  QTextCursor cursor(block.doc.get());
  cursor.setPosition(last.position() + last.length() - 1);
  const QTextCharFormat text = cursor.charFormat();
  cursor.beginEditBlock();
  const int from = cursor.position();
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (i > 0) cursor.insertBlock(between, text);
    if (!lines[i].isEmpty()) cursor.insertText(lines[i], text);
  }
  cursor.endEditBlock();
  tookInPlace(index, html, from, cursor.position());
  return true;
}

void StreamingMarkdownBody::settle(const QString& tail, const QList<MarkdownConverter::HtmlBlock>& converted) {
  // A top-level block is closed once another one starts after it; the last
  // stays open, and the one before it while the last one's first line may
  // still make it a part of that one ("#b" is no heading, "``` `" no fence).
  // The footnotes' section (last, from line 0) never settles.
  const qsizetype body = converted.size() - (!converted.isEmpty() && converted.back().startLine == 0 ? 1 : 0);
  if (body < 2) return;
  std::vector<qsizetype> lineStarts{0};
  for (qsizetype at = tail.indexOf(u'\n'); at >= 0; at = tail.indexOf(u'\n', at + 1)) lineStarts.push_back(at + 1);
  const auto offsetOf = [&](int line) {
    return line - 1 < qsizetype(lineStarts.size()) ? lineStarts[std::max(0, line - 1)] : tail.size();
  };
  qsizetype settling = body - 2;
  if (converted[body - 2].startLine > 0 && converted[body - 1].startLine > 0 &&
      closedBefore(tail, offsetOf(converted[body - 2].endLine + 1), offsetOf(converted[body - 1].startLine),
                   converted[body - 2].html)) {
    settling = body - 1;
  }
  if (settling <= 0) return;
  const auto sourceOf = [&](qsizetype i) {
    const qsizetype from = offsetOf(converted[i].startLine);
    return QStringView(tail).mid(from, offsetOf(converted[i].endLine + 1) - from);
  };
  // A block that may hold a definition (a line that opens with "[" after
  // its quote marks and list markers, and a "]:") does not settle: the
  // settled text's definitions are the lines between its blocks. Nor does
  // any after it.
  static const QRegularExpression lineOpensBracket(QStringLiteral(R"((?:^|\n)[ \t>]*(?:(?:[*+\-]|\d{1,9}[.)])[ \t>]*)*\[)"));
  // A block the parser gave no lines does not settle either.
  for (qsizetype i = 0; i < settling; ++i) {
    if (converted[i].startLine <= 0 || converted[i + 1].startLine <= 0) {
      settling = i;
      break;
    }
    const QStringView source = sourceOf(i);
    if (source.contains(QLatin1String("]:")) && lineOpensBracket.match(source).hasMatch()) settling = i;
  }
  if (settling <= 0) return;
  const auto keepDefinitions = [&](int fromLine, int toLine) {
    const qsizetype from = offsetOf(fromLine);
    const QStringView lines = QStringView(tail).mid(from, offsetOf(toLine) - from);
    if (lines.trimmed().isEmpty()) return;
    if (!settledContext_.isEmpty()) settledContext_ += QStringLiteral("\n\n");
    settledContext_ += lines;
  };
  int line = 1;
  for (qsizetype i = 0; i < settling; ++i) {
    const MarkdownConverter::HtmlBlock& block = converted[i];
    keepDefinitions(line, block.startLine);
    line = block.endLine + 1;
    SettledBlock kept;
    kept.sourceStart = settledSize_ + offsetOf(block.startLine);
    kept.contextStart = settledContext_.size();
    kept.notesStart = settledNotes_.size();
    kept.headingIds = block.headingIds;
    kept.headingSlugs = block.headingSlugs;
    const QStringList notes = MarkdownConverter::footnoteReferences(block.html);
    settledNotes_ += notes;
    // The labels it may name with no definition yet (a later one would change it).
    for (const QString& label : MarkdownConverter::bracketLabels(sourceOf(i))) {
      if (!notes.contains(label) && !settledUses_.contains(label)) settledUses_.insert(label, int(settledHtml_.size()));
    }
    for (qsizetype h = 0; h < block.headingIds.size(); ++h) settledIds_.keep(block.headingSlugs[h], block.headingIds[h]);
    settledHtml_.append(block.html);
    settledBlocks_.push_back(std::move(kept));
  }
  keepDefinitions(line, converted[settling].startLine);
  const qsizetype settledNow = offsetOf(converted[settling].startLine);
  settledCopy_ += QStringView(tail).left(settledNow);
  settledSize_ += settledNow;
}

bool StreamingMarkdownBody::closedBefore(QStringView tail, qsizetype gapStart, qsizetype lastStart,
                                         const QString& beforeHtml) {
  // Once its first line has ended the last block is what it is.
  if (tail.indexOf(u'\n', lastStart) >= 0) return true;
  // Else a blank line between the two closes the one before, but for a list
  // (a marker or an indented line goes on with it) or indented code (an
  // indented line does). The parser counts the blank lines after those two
  // as their own, so for them this is a second guard.
  bool blank = false;
  for (qsizetype at = gapStart; at < lastStart && !blank;) {
    const qsizetype lineEnd = tail.indexOf(u'\n', at);
    if (lineEnd < 0 || lineEnd >= lastStart) break;
    blank = tail.mid(at, lineEnd - at).trimmed().isEmpty();
    at = lineEnd + 1;
  }
  if (!blank || lastStart >= tail.size()) return false;
  const QChar first = tail[lastStart];
  if (beforeHtml.startsWith(QLatin1String("<ul")) || beforeHtml.startsWith(QLatin1String("<ol"))) {
    return !first.isSpace() && !first.isDigit() && first != u'-' && first != u'+' && first != u'*';
  }
  if (beforeHtml.startsWith(QLatin1String("<pre"))) return !first.isSpace();
  return true;
}

void StreamingMarkdownBody::trimSettledCopy() {
  // The next render of a grown text is vouched for up to the pass's cut:
  // the copy before it goes (at once when it is all of it; else once it is
  // half the copy, so that the copy is not moved on every render).
  const qsizetype vouched = paragraphs_.settledOutput();
  if (vouched >= settledSize_) {
    settledCopyFrom_ = settledSize_;
    settledCopy_.truncate(0);
  } else if (vouched > settledCopyFrom_ && 2 * (vouched - settledCopyFrom_) > settledCopy_.size()) {
    settledCopy_.remove(0, vouched - settledCopyFrom_);
    settledCopyFrom_ = vouched;
  }
}

void StreamingMarkdownBody::unsettleFrom(int index) {
  if (index >= int(settledHtml_.size())) return;
  if (index <= 0) {
    settledSize_ = 0;
    settledCopyFrom_ = 0;
    settledCopy_.truncate(0);
    settledHtml_.clear();
    settledIds_.clear();
    settledBlocks_.clear();
    settledContext_.clear();
    settledNotes_.clear();
    settledUses_.clear();
    return;
  }
  const SettledBlock& first = settledBlocks_[index];
  settledSize_ = first.sourceStart;
  if (settledSize_ <= settledCopyFrom_) {
    settledCopyFrom_ = settledSize_;
    settledCopy_.truncate(0);
  } else {
    settledCopy_.truncate(settledSize_ - settledCopyFrom_);
  }
  settledContext_.truncate(first.contextStart);
  settledNotes_.resize(first.notesStart);
  settledHtml_.resize(index);
  settledBlocks_.resize(index);
  settledIds_.clear();
  for (const SettledBlock& block : settledBlocks_) {
    for (qsizetype h = 0; h < block.headingIds.size(); ++h) settledIds_.keep(block.headingSlugs[h], block.headingIds[h]);
  }
  settledUses_.removeIf([index](const QHash<QString, int>::iterator it) { return it.value() >= index; });
}

void StreamingMarkdownBody::announceChange(int firstChanged) {
  if (!announce_ && !QAccessible::isActive()) {
    // Nobody listens: a listener that comes is told the text from its start.
    told_.clear();
    toldEnds_.clear();
    return;
  }
  const auto tell = [this](QAccessibleEvent& event) {
    if (announce_) {
      announce_(event);
    } else {
      QAccessible::updateAccessibility(&event);
    }
  };
  const int count = int(blocks_.size());
  if (grown_.size() == 1 && int(toldEnds_.size()) == count) {
    // One block grew in place and nothing else changed, and all it showed
    // was told: the characters it took are told as they are, where they went.
    const Grown& grown = grown_.front();
    QTextCursor cursor(blocks_[grown.block].doc.get());
    cursor.setPosition(grown.from);
    cursor.setPosition(grown.to, QTextCursor::KeepAnchor);
    QString added = cursor.selectedText();
    for (QChar& c : added) {
      if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) c = u'\n';
      if (c == QChar::Nbsp) c = u' ';
    }
    if (added.isEmpty()) return;
    // A block's told text is its document's plain text (positions are its
    // indices) after a line, but for the empty block a table opens with.
    const int start = grown.block == 0 ? 0 : toldEnds_[grown.block - 1] + 1 - firstPosition(grown.block);
    // It went into the last part: the line ends between parts are no text.
    const int at = start + grown.from - blocks_[grown.block].parts;
    told_.insert(at, added);
    for (int i = grown.block; i < count; ++i) toldEnds_[i] += int(added.size());
    QAccessibleTextInsertEvent event(this, at, added);
    tell(event);
    return;
  }
  // Told blocks before the first changed one still show as told; from there
  // what was told goes and what shows now is told, in one event.
  const int from = std::min<int>(firstChanged, int(toldEnds_.size()));
  if (from == int(toldEnds_.size()) && from == count) return;
  const int start = from == 0 ? 0 : toldEnds_[from - 1];
  const QString removed = told_.mid(start);
  toldEnds_.resize(from);
  told_.truncate(start);
  for (int i = from; i < count; ++i) {
    told_ += plainOf(i);
    toldEnds_.push_back(int(told_.size()));
  }
  const QStringView inserted = QStringView(told_).mid(start);
  const qsizetype most = std::min(removed.size(), inserted.size());
  const qsizetype same = std::mismatch(removed.constData(), removed.constData() + most, inserted.data()).first -
                         removed.constData();
  const int at = start + int(same);
  const QString gone = removed.mid(same);
  const QString added = inserted.mid(same).toString();
  if (gone.isEmpty() && added.isEmpty()) return;
  if (gone.isEmpty()) {
    QAccessibleTextInsertEvent event(this, at, added);
    tell(event);
  } else if (added.isEmpty()) {
    QAccessibleTextRemoveEvent event(this, at, gone);
    tell(event);
  } else {
    QAccessibleTextUpdateEvent event(this, at, gone, added);
    tell(event);
  }
}

qreal StreamingMarkdownBody::estimate(const QString& html, int width) const {
  // Text characters over a line's share, and a line for each break, item and row.
  qsizetype chars = 0;
  int lines = 0;
  bool tag = false;
  bool pre = html.startsWith(QLatin1String("<pre"));
  for (qsizetype i = 0; i < html.size(); ++i) {
    const QChar c = html[i];
    if (c == u'<') {
      tag = true;
      const QStringView next = QStringView(html).mid(i + 1, 2);
      if (next == u"br" || next == u"li" || next == u"tr") ++lines;
    } else if (c == u'>') {
      tag = false;
    } else if (!tag) {
      if (c == u'\n') {
        if (pre) ++lines;
      } else {
        ++chars;
      }
    }
  }
  const QFontMetricsF metrics(font_);
  const qreal perLine = std::max<qreal>(10, std::max(200, width) / std::max<qreal>(1, metrics.averageCharWidth()));
  lines += int(std::ceil(qreal(chars) / perLine));
  return std::max(1, lines) * metrics.lineSpacing() + 8;
}

QTextDocument* StreamingMarkdownBody::imported(const Block& block) const {
  if (!block.doc) {
    // A copy of the pattern: the parsed sheet and the font come along, and
    // its resources are asked of this view.
    block.doc.reset(pattern_->clone(const_cast<StreamingMarkdownBody*>(this)));
    block.doc->setUndoRedoEnabled(false);
    block.stale = true;
  }
  if (block.stale) {
    // No width while the HTML goes in: Qt would lay it out at the old one
    // first, and again when the block is laid out.
    block.doc->setPageSize(QSizeF(0, 0));
    block.doc->setHtml(block.html.trimmed());
    block.doc->setDocumentMargin(0);
    block.stale = false;
    block.parts = 0;
    block.laidWidth = -1;
    block.otherWidth = -1;
  }
  return block.doc.get();
}

void StreamingMarkdownBody::layOut(Block& block) {
  QTextDocument* doc = imported(block);
  if (block.laidWidth >= 0 && block.laidWidth != width()) {
    // The width it leaves is the one a layout asks of next (a scroll bar that came).
    block.otherWidth = block.laidWidth;
    block.otherHeight = block.height;
  }
  // A block that grew in place was laid out again as it grew, at the width it has.
  if (doc->textWidth() != std::max(1, width())) {
    joinParts(block);
    doc->setTextWidth(std::max(1, width()));
  }
  block.laidWidth = width();
  block.height = doc->size().height();
  std::tie(block.topMargin, block.topFrame) = edgeMargin(*doc, true);
  std::tie(block.bottomMargin, block.bottomFrame) = edgeMargin(*doc, false);
}

qreal StreamingMarkdownBody::gapBefore(int index) const {
  if (index <= 0) return 0;
  const Block& above = blocks_[index - 1];
  const Block& below = blocks_[index];
  // Next to a table the block's margin on the table's side is dropped.
  if (below.topFrame || above.bottomFrame) return below.topMargin;
  return std::max(above.bottomMargin, below.topMargin);
}

void StreamingMarkdownBody::placeBlocks(int from) {
  tops_.resize(blocks_.size());
  for (int i = std::max(0, from); i < int(blocks_.size()); ++i) {
    tops_[i] = i == 0 ? 0 : tops_[i - 1] + blocks_[i - 1].height + gapBefore(i);
  }
  placedUpTo_ = int(blocks_.size());
}

int StreamingMarkdownBody::blockAt(qreal y) const {
  if (tops_.empty()) return -1;
  const auto it = std::upper_bound(tops_.begin(), tops_.end(), y);
  return std::max(0, int(it - tops_.begin()) - 1);
}

QRect StreamingMarkdownBody::visibleArea() const {
  if (!isVisible()) return {};
  return visibleRegion().boundingRect();
}

void StreamingMarkdownBody::arrange() {
  placeBlocks(placedUpTo_);
  const QRect area = visibleArea();
  qreal shiftAbove = 0;
  if (!area.isEmpty() && !blocks_.empty()) {
    // A screen above and below what shows is laid out too: a scroll finds it ready.
    const qreal low = area.top() - area.height();
    const qreal high = area.bottom() + area.height();
    int last = -1;
    for (int i = blockAt(low); i < int(blocks_.size()) && tops_[i] < high; ++i) {
      Block& block = blocks_[i];
      if (block.laidWidth != width()) {
        const qreal before = block.height + gapBefore(i) + (i + 1 < int(blocks_.size()) ? gapBefore(i + 1) : 0);
        const bool above = tops_[i] + block.height <= area.top();
        layOut(block);
        const qreal after = block.height + gapBefore(i) + (i + 1 < int(blocks_.size()) ? gapBefore(i + 1) : 0);
        if (above) shiftAbove += after - before;
        last = i;
      }
      if (i + 1 < int(blocks_.size())) tops_[i + 1] = tops_[i] + block.height + gapBefore(i + 1);
    }
    if (last >= 0) placeBlocks(last + 1);
  }
  applyHeight(area);
  if (std::abs(shiftAbove) >= 0.5) {
    // What was estimated above the screen is now exact: what shows stays where it is.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
      auto* scroll = qobject_cast<QAbstractScrollArea*>(w);
      if (!scroll) continue;
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QScrollBar* bar = scroll->verticalScrollBar();
      bar->setValue(bar->value() + int(std::lround(shiftAbove)));
      break;
    }
  }
}

int StreamingMarkdownBody::fullHeight() const {
  return blocks_.empty() || tops_.size() != blocks_.size() ? 0 : int(std::ceil(tops_.back() + blocks_.back().height));
}

void StreamingMarkdownBody::applyHeight(const QRect& area) {
  const int total = fullHeight();
  if (minimumHeight() == total && maximumHeight() == total) return;
  // Growth below what shows changes only the list's scroll bar: it comes at
  // most once a growth gap (the bar repaints whole on each).
  const qint64 now = nowMs();
  const bool endInSight = !area.isEmpty() && area.bottom() >= height() - 1;
  const qint64 wait = lastGrowthMs_ < 0 ? 0 : lastGrowthMs_ + kHiddenGrowthGapMs - now;
  if (total > height() && isVisible() && !endInSight && wait > 0) {
    if (!growth_.isActive()) growth_ = Clock::current().singleShot(std::chrono::milliseconds(wait), [this] { arrange(); });
    return;
  }
  growth_.cancel();
  lastGrowthMs_ = total > height() ? now : lastGrowthMs_;
  setFixedHeight(total);
}

int StreamingMarkdownBody::laidOutCount() const {
  return int(std::count_if(blocks_.begin(), blocks_.end(), [this](const Block& b) { return b.laidWidth == width(); }));
}

void StreamingMarkdownBody::restart() {
  // A new style renders anew: every block is imported again when it is next needed.
  ++renders_;
  askedWidth_ = -1;
  for (Block& block : blocks_) {
    block.doc.reset();
    block.parts = 0;
    block.laidWidth = -1;
  }
  placedUpTo_ = 0;
  arrange();
  update();
}

void StreamingMarkdownBody::setDocumentStyle(const QString& css) {
  const bool same = css == css_;
  css_ = css;
  // Owners hand their sheet with every new text: the same sheet keeps what is shown.
  if (!applyStyle() && same) return;
  restart();
}

bool StreamingMarkdownBody::applyStyle() {
  // Qt takes the body text's colour from the palette, not from a body rule.
  QPalette palette = ThemeController::instance().palette();
  palette.setColor(QPalette::Text, ThemeController::current().colors.text);
  palette.setColor(QPalette::Base, Qt::transparent);
  setPalette(palette);
  const QString sheet = css_.isEmpty() ? answerStyleSheet(ThemeController::current()) : css_;
  const QFont font = ThemeController::current().text.bodyMedium.font();
  if (pattern_ && sheet == sheet_ && font == font_) return false;
  sheet_ = sheet;
  font_ = font;
  // The sheet is parsed here, once per style; every block's document shares the parse.
  scratch_.reset();
  pattern_ = std::make_unique<QTextDocument>();
  pattern_->setDocumentMargin(0);
  pattern_->setDefaultFont(font_);
  pattern_->setDefaultStyleSheet(sheet_);
  return true;
}

void StreamingMarkdownBody::setSelectable(bool selectable) {
  selectable_ = selectable;
  setFocusPolicy(selectable ? Qt::ClickFocus : Qt::NoFocus);
  setCursor(selectable ? Qt::IBeamCursor : Qt::ArrowCursor);
  if (!selectable) clearSelection();
}

int StreamingMarkdownBody::heightForWidth(int width) const {
  if (blocks_.empty()) return 0;
  // At the shown width: the height shown (growth below sight may wait for its gap).
  if (width == this->width() && tops_.size() == blocks_.size()) return growth_.isActive() ? height() : fullHeight();
  if (width == askedWidth_) return askedHeight_;
  // Layouts ask for other widths than the shown one: what is laid out is
  // laid out again at that width (and back), the rest is estimated at it.
  qreal total = 0;
  std::vector<qreal> heights(blocks_.size());
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    const Block& block = blocks_[i];
    if (block.laidWidth == width) {
      heights[i] = block.height;
    } else if (block.laidWidth >= 0 && block.doc && block.otherWidth == width) {
      heights[i] = block.otherHeight;
    } else if (block.laidWidth >= 0 && block.doc) {
      // Laying out at another width and back costs about as much as the
      // first layout; a scroll bar that comes and goes asks the same width again.
      joinParts(block);
      block.doc->setTextWidth(std::max(1, width));
      heights[i] = block.doc->size().height();
      block.doc->setTextWidth(std::max(1, block.laidWidth));
      block.otherWidth = width;
      block.otherHeight = heights[i];
    } else {
      heights[i] = estimate(block.html, width);
    }
  }
  for (std::size_t i = 0; i < blocks_.size(); ++i) total += heights[i] + gapBefore(int(i));
  askedWidth_ = width;
  askedHeight_ = int(std::ceil(total));
  return askedHeight_;
}

QSize StreamingMarkdownBody::sizeHint() const { return {std::max(100, width()), heightForWidth(width())}; }
QSize StreamingMarkdownBody::minimumSizeHint() const { return {0, heightForWidth(width())}; }

void StreamingMarkdownBody::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  askedWidth_ = -1;
  arrange();
}

void StreamingMarkdownBody::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  arrange();
}

void StreamingMarkdownBody::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  arrange();
}

bool StreamingMarkdownBody::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) watchScrolling();
  return QWidget::event(event);
}

void StreamingMarkdownBody::watchScrolling() {
  // A scroll of the list around the view moves one of its parents, not the
  // view: the list's scroll bar tells when what shows has changed.
  QScrollBar* bar = nullptr;
  for (QWidget* w = parentWidget(); w && !bar; w = w->parentWidget()) {
    if (auto* scroll = qobject_cast<QAbstractScrollArea*>(w)) bar = scroll->verticalScrollBar();
  }
  if (bar == watched_) return;
  if (watched_) disconnect(watched_, nullptr, this, nullptr);
  watched_ = bar;
  if (bar) connect(bar, &QScrollBar::valueChanged, this, [this] { arrange(); });
}

QVariant StreamingMarkdownBody::loadResource(int type, const QUrl&) {
  // An empty answer would make Qt read the URL as a local file itself (and a
  // null picture makes the image handler try the file again): every
  // resource is answered here, a picture with one transparent pixel.
  if (type == QTextDocument::ImageResource) {
    static const QPixmap blank = [] {
      QPixmap pixmap(1, 1);
      pixmap.fill(Qt::transparent);
      return pixmap;
    }();
    return blank;
  }
  return QStringLiteral("");  // not a null text: that too would send Qt to the file
}

void StreamingMarkdownBody::paintEvent(QPaintEvent* event) {
  if (blocks_.empty()) return;
  placeBlocks(placedUpTo_);
  QPainter painter(this);
  const QRect area = event->rect();
  const Place start = std::min(anchor_, focus_, [](const Place& a, const Place& b) {
    return a.block < b.block || (a.block == b.block && a.position < b.position);
  });
  const Place end = start == anchor_ ? focus_ : anchor_;
  bool relaid = false;
  for (int i = blockAt(area.top()); i >= 0 && i < int(blocks_.size()) && tops_[i] <= area.bottom(); ++i) {
    Block& block = blocks_[i];
    if (block.laidWidth != width()) {
      layOut(block);
      relaid = true;
      if (i + 1 < int(blocks_.size())) placeBlocks(i + 1);
    }
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    context.clip = QRectF(area.translated(0, -int(tops_[i])));
    if (start.block >= 0 && start.block <= i && i <= end.block && !(start == end)) {
      // A part's end would show selected as a line end.
      joinParts(block);
      QTextCursor cursor(block.doc.get());
      const int last = block.doc->characterCount() - 1;
      cursor.setPosition(i == start.block ? std::min(start.position, last) : 0);
      cursor.setPosition(i == end.block ? std::min(end.position, last) : last, QTextCursor::KeepAnchor);
      QAbstractTextDocumentLayout::Selection selection;
      selection.cursor = cursor;
      selection.format.setBackground(palette().brush(QPalette::Highlight));
      selection.format.setForeground(palette().brush(QPalette::HighlightedText));
      context.selections.append(selection);
    }
    painter.save();
    painter.translate(0, tops_[i]);
    block.doc->documentLayout()->draw(&painter, context);
    painter.restore();
  }
  // A block laid out for this paint may have had another height: the view fits it next.
  if (relaid) QMetaObject::invokeMethod(this, [this] { arrange(); }, Qt::QueuedConnection);
}

StreamingMarkdownBody::Place StreamingMarkdownBody::placeAt(const QPoint& point, bool exact) const {
  if (blocks_.empty()) return {};
  if (point.y() < 0) return {0, 0};
  const int i = blockAt(point.y());
  const Block& block = blocks_[i];
  if (block.laidWidth != width()) return {i, 0};
  // A place is kept in one paragraph's positions.
  joinParts(block);
  const int position = block.doc->documentLayout()->hitTest(QPointF(point) - QPointF(0, tops_[i]),
                                                            exact ? Qt::ExactHit : Qt::FuzzyHit);
  if (position < 0) return exact ? Place{} : Place{i, point.y() > tops_[i] + block.height / 2 ? block.doc->characterCount() - 1 : 0};
  return {i, position};
}

StreamingMarkdownBody::Link StreamingMarkdownBody::linkAt(const QPoint& point) const {
  const Place place = placeAt(point, true);
  if (place.block < 0) return {};
  const QTextBlock block = blocks_[place.block].doc->findBlock(place.position);
  // A link may span several fragments (bold inside it): the run of
  // neighbouring fragments with the same href is one link.
  Link run;
  bool hit = false;
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    const QTextCharFormat format = fragment.charFormat();
    const QString href = format.isAnchor() ? format.anchorHref() : QString();
    if (href.isEmpty() || href != run.target) {
      if (hit) break;
      run = {QString(), href, format.toolTip()};
    }
    run.text += fragment.text();
    if (fragment.position() <= place.position && place.position < fragment.position() + fragment.length()) hit = true;
  }
  if (!hit || run.target.isEmpty()) return {};
  return run;
}

QString StreamingMarkdownBody::plainOf(int index) const {
  // As one document of the whole gives it (see the copy).
  const Block& block = blocks_[index];
  const QTextDocument* doc = imported(block);
  QString text = doc->toPlainText();
  // Parts are one paragraph: the line ends between them are left out.
  if (block.parts > 0) {
    for (QTextBlock b = doc->lastBlock().previous(); b.isValid(); b = b.previous()) {
      if (b.userState() == kContinuedBlock) text.remove(b.position() + b.length() - 1, 1);
    }
  }
  if (index == 0) return text;
  return u'\n' + (doc->blockCount() > 1 && doc->firstBlock().length() == 1 ? text.mid(1) : text);
}

QString StreamingMarkdownBody::toPlainText() const {
  QString out;
  for (int i = 0; i < int(blocks_.size()); ++i) out += plainOf(i);
  return out;
}

int StreamingMarkdownBody::firstPosition(int index) const {
  const QTextDocument* doc = imported(blocks_[index]);
  return index > 0 && doc->blockCount() > 1 && doc->firstBlock().length() == 1 ? 1 : 0;
}

StreamingMarkdownBody::Place StreamingMarkdownBody::placeOf(int position) const {
  if (blocks_.empty()) return {};
  joinParts(blocks_.back());
  int offset = 0;
  for (int i = 0; i < int(blocks_.size()); ++i) {
    const int first = firstPosition(i);
    const int length = imported(blocks_[i])->characterCount() - 1 - first;
    if (position <= offset + length || i + 1 == int(blocks_.size())) {
      return {i, first + std::clamp(position - offset, 0, length)};
    }
    offset += length + 1;
  }
  return {};
}

int StreamingMarkdownBody::positionOf(const Place& place) const {
  if (place.block < 0) return 0;
  int offset = 0;
  for (int i = 0; i < place.block && i < int(blocks_.size()); ++i) {
    offset += imported(blocks_[i])->characterCount() - 1 - firstPosition(i) + 1;
  }
  return offset + std::max(0, place.position - firstPosition(place.block));
}

int StreamingMarkdownBody::positionAt(const QPoint& point) const { return positionOf(placeAt(point, false)); }

void StreamingMarkdownBody::select(int anchor, int position) {
  anchor_ = placeOf(anchor);
  focus_ = placeOf(position);
  update();
}

int StreamingMarkdownBody::selectionStart() const {
  return anchor_.block < 0 ? 0 : std::min(positionOf(anchor_), positionOf(focus_));
}

int StreamingMarkdownBody::selectionEnd() const {
  return anchor_.block < 0 ? 0 : std::max(positionOf(anchor_), positionOf(focus_));
}

QRect StreamingMarkdownBody::cursorRect(int position) const {
  const Place place = placeOf(position);
  if (place.block < 0) return {};
  auto* self = const_cast<StreamingMarkdownBody*>(this);
  Block& block = self->blocks_[place.block];
  if (block.laidWidth != width()) {
    self->layOut(block);
    self->placeBlocks(place.block + 1);
  }
  self->placeBlocks(placedUpTo_);
  QTextDocument* doc = block.doc.get();
  const QTextBlock text = doc->findBlock(place.position);
  const QTextLayout* layout = text.layout();
  const int relative = place.position - text.position();
  const QTextLine line = layout->lineForTextPosition(relative);
  const QRectF bounds = doc->documentLayout()->blockBoundingRect(text);
  if (!line.isValid()) return QRect(int(bounds.x()), int(bounds.y() + tops_[place.block]), 1, int(bounds.height()));
  const qreal x = bounds.x() + line.cursorToX(relative);
  const qreal y = bounds.y() + line.y() + tops_[place.block];
  return QRectF(x, y, 1, line.height()).toRect();
}

std::unique_ptr<QTextDocument> StreamingMarkdownBody::wholeDocument() const {
  std::unique_ptr<QTextDocument> doc(pattern_->clone(const_cast<StreamingMarkdownBody*>(this)));
  QString html;
  for (const Block& block : blocks_) html += block.html;
  doc->setHtml(html.trimmed());
  doc->setDocumentMargin(0);
  return doc;
}

void StreamingMarkdownBody::selectAll() {
  if (blocks_.empty()) return;
  joinParts(blocks_.back());
  anchor_ = {0, 0};
  focus_ = {int(blocks_.size()) - 1, imported(blocks_.back())->characterCount() - 1};
  update();
}

void StreamingMarkdownBody::clearSelection() {
  anchor_ = focus_ = {};
  update();
}

QString StreamingMarkdownBody::selectedText() const {
  std::unique_ptr<QMimeData> data(createMimeDataFromSelection());
  return data->text();
}

QMimeData* StreamingMarkdownBody::createMimeDataFromSelection() const {
  auto* data = new QMimeData;
  if (anchor_.block < 0 || anchor_ == focus_) return data;
  const Place start = std::min(anchor_, focus_, [](const Place& a, const Place& b) {
    return a.block < b.block || (a.block == b.block && a.position < b.position);
  });
  const Place end = start == anchor_ ? focus_ : anchor_;
  // The selected part of each block, one after another: the text as one
  // document of the whole gives it (a line between blocks; a table's own
  // document opens with an empty block that the whole has only at its
  // start), the HTML from a document of the copy's own.
  QStringList parts;
  QTextDocument joined;
  QTextCursor out(&joined);
  for (int i = start.block; i <= end.block && i < int(blocks_.size()); ++i) {
    joinParts(blocks_[i]);
    QTextDocument* doc = imported(blocks_[i]);
    const int last = doc->characterCount() - 1;
    const int first = i > 0 && doc->blockCount() > 1 && doc->firstBlock().length() == 1 ? 1 : 0;
    const int from = i == start.block ? std::max(first, std::min(start.position, last)) : first;
    const int to = i == end.block ? std::max(first, std::min(end.position, last)) : last;
    QTextCursor cursor(doc);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    const QTextDocumentFragment part = cursor.selection();
    // Positions are the plain text's indices (a frame's marks count as line
    // ends); the cursor's own would widen to the whole table.
    parts << doc->toPlainText().mid(from, to - from);
    if (i > start.block) out.insertBlock();
    out.insertFragment(part);
  }
  // The soft breaks put into long words are the view's, not the answer's.
  const QChar soft(MarkdownConverter::kSoftBreak);
  data->setText(parts.join(u'\n').remove(soft));
  data->setHtml(joined.toHtml().remove(soft));
  return data;
}

void StreamingMarkdownBody::mousePressEvent(QMouseEvent* event) {
  pressPos_ = event->position().toPoint();
  if (event->button() == Qt::LeftButton && selectable_) {
    anchor_ = focus_ = placeAt(pressPos_, false);
    selecting_ = true;
    update();
  }
  event->accept();
}

void StreamingMarkdownBody::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (selecting_ && (event->buttons() & Qt::LeftButton)) {
    const Place place = placeAt(at, false);
    if (!(place == focus_)) {
      focus_ = place;
      update();
    }
    // Held above or below what shows, the list scrolls on and the selection with it.
    dragPos_ = event->globalPosition().toPoint();
    const QRect area = visibleArea();
    const bool outside = !area.isEmpty() && (at.y() < area.top() || at.y() > area.bottom());
    if (outside && !dragScroll_.isActive()) {
      dragScroll_ = Clock::current().repeating(std::chrono::milliseconds(50), [this] { dragScrollStep(); });
    }
    if (!outside) dragScroll_.cancel();
    return;
  }
  const bool overLink = !linkAt(at).target.isEmpty();
  setCursor(overLink ? Qt::PointingHandCursor : (selectable_ ? Qt::IBeamCursor : Qt::ArrowCursor));
}

void StreamingMarkdownBody::dragScrollStep() {
  const QRect area = visibleArea();
  const QPoint at = mapFromGlobal(dragPos_);
  if (!selecting_ || area.isEmpty() || (at.y() >= area.top() && at.y() <= area.bottom())) {
    dragScroll_.cancel();
    return;
  }
  const int beyond = at.y() < area.top() ? at.y() - area.top() : at.y() - area.bottom();
  const int step = std::clamp(beyond, -3 * fontMetrics().lineSpacing(), 3 * fontMetrics().lineSpacing());
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* scroll = qobject_cast<QAbstractScrollArea*>(w)) {
      scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->value() + step);
      break;
    }
  }
  focus_ = placeAt(mapFromGlobal(dragPos_), false);
  update();
}

void StreamingMarkdownBody::mouseReleaseEvent(QMouseEvent* event) {
  selecting_ = false;
  dragScroll_.cancel();
  const QPoint at = event->position().toPoint();
  const bool tap = event->button() == Qt::LeftButton && (at - pressPos_).manhattanLength() < 4;
  const Link link = tap ? linkAt(at) : Link{};
  event->accept();
  if (!link.target.isEmpty() && onTap_) onTap_(link.text, link.target, link.title);
}

void StreamingMarkdownBody::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!selectable_ || event->button() != Qt::LeftButton) return;
  const Place place = placeAt(event->position().toPoint(), false);
  if (place.block < 0) return;
  QTextCursor cursor(imported(blocks_[place.block]));
  cursor.setPosition(place.position);
  cursor.select(QTextCursor::WordUnderCursor);
  anchor_ = {place.block, cursor.anchor()};
  focus_ = {place.block, cursor.position()};
  update();
}

void StreamingMarkdownBody::keyPressEvent(QKeyEvent* event) {
  if (selectable_ && event->matches(QKeySequence::Copy)) {
    QGuiApplication::clipboard()->setMimeData(createMimeDataFromSelection());
    return;
  }
  if (selectable_ && event->matches(QKeySequence::SelectAll)) {
    selectAll();
    return;
  }
  if (selectable_ && !blocks_.empty()) {
    moveFocus(event);
    if (event->isAccepted()) return;
  }
  QWidget::keyPressEvent(event);
}

void StreamingMarkdownBody::moveFocus(QKeyEvent* event) {
  struct Move {
    QKeySequence::StandardKey key;
    QTextCursor::MoveOperation op;
    bool keep;
  };
  static const Move moves[] = {
      {QKeySequence::SelectNextChar, QTextCursor::NextCharacter, true},
      {QKeySequence::SelectPreviousChar, QTextCursor::PreviousCharacter, true},
      {QKeySequence::SelectNextWord, QTextCursor::NextWord, true},
      {QKeySequence::SelectPreviousWord, QTextCursor::PreviousWord, true},
      {QKeySequence::SelectNextLine, QTextCursor::Down, true},
      {QKeySequence::SelectPreviousLine, QTextCursor::Up, true},
      {QKeySequence::SelectStartOfLine, QTextCursor::StartOfLine, true},
      {QKeySequence::SelectEndOfLine, QTextCursor::EndOfLine, true},
      {QKeySequence::SelectStartOfDocument, QTextCursor::Start, true},
      {QKeySequence::SelectEndOfDocument, QTextCursor::End, true},
      {QKeySequence::MoveToNextChar, QTextCursor::NextCharacter, false},
      {QKeySequence::MoveToPreviousChar, QTextCursor::PreviousCharacter, false},
      {QKeySequence::MoveToNextWord, QTextCursor::NextWord, false},
      {QKeySequence::MoveToPreviousWord, QTextCursor::PreviousWord, false},
      {QKeySequence::MoveToNextLine, QTextCursor::Down, false},
      {QKeySequence::MoveToPreviousLine, QTextCursor::Up, false},
      {QKeySequence::MoveToStartOfLine, QTextCursor::StartOfLine, false},
      {QKeySequence::MoveToEndOfLine, QTextCursor::EndOfLine, false},
      {QKeySequence::MoveToStartOfDocument, QTextCursor::Start, false},
      {QKeySequence::MoveToEndOfDocument, QTextCursor::End, false},
  };
  const Move* move = nullptr;
  for (const Move& m : moves) {
    if (event->matches(m.key)) {
      move = &m;
      break;
    }
  }
  if (!move) {
    event->ignore();
    return;
  }
  event->accept();
  const int last = int(blocks_.size()) - 1;
  const Place from = focus_.block >= 0 ? focus_ : Place{0, 0};
  Place at = from;
  if (move->op == QTextCursor::Start) {
    at = {0, 0};
  } else if (move->op == QTextCursor::End) {
    joinParts(blocks_[last]);
    at = {last, imported(blocks_[last])->characterCount() - 1};
  } else {
    Block& block = blocks_[at.block];
    joinParts(block);
    if (block.laidWidth != width()) {
      layOut(block);
      placeBlocks(at.block + 1);
    }
    QTextCursor cursor(block.doc.get());
    cursor.setPosition(std::min(at.position, block.doc->characterCount() - 1));
    const qreal x = cursorRect(positionOf(at)).x();
    const bool forward = move->op == QTextCursor::NextCharacter || move->op == QTextCursor::NextWord ||
                         move->op == QTextCursor::Down;
    // The empty block before a table that opens a block is no stop of its own.
    bool within = cursor.movePosition(move->op) && cursor.position() != at.position &&
                  cursor.position() >= firstPosition(at.block);
    if (within && (move->op == QTextCursor::Up || move->op == QTextCursor::Down)) {
      // Qt's Up on a first line goes to the line's start: a line up is the block above.
      const int y = cursorRect(positionOf(at)).y();
      const int moved = cursorRect(positionOf({at.block, cursor.position()})).y();
      within = move->op == QTextCursor::Up ? moved < y : moved > y;
    }
    if (within || move->op == QTextCursor::StartOfLine || move->op == QTextCursor::EndOfLine) {
      at.position = cursor.position();
    } else if (forward && at.block < last) {
      // Past a block's end the next one goes on (at the same x a line down).
      Block& next = blocks_[at.block + 1];
      joinParts(next);
      if (next.laidWidth != width()) layOut(next);
      at = {at.block + 1, firstPosition(at.block + 1)};
      if (move->op == QTextCursor::Down) {
        const qreal y = cursorRect(positionOf(at)).center().y() - tops_[at.block];
        at.position = std::max(at.position, hitInBlock(at.block, x, y));
      }
    } else if (!forward && at.block > 0) {
      Block& previous = blocks_[at.block - 1];
      joinParts(previous);
      if (previous.laidWidth != width()) layOut(previous);
      at = {at.block - 1, previous.doc->characterCount() - 1};
      if (move->op == QTextCursor::Up) {
        // Into a block that ends with a table: its last row, not the line after it.
        qreal y = cursorRect(positionOf(at)).center().y() - tops_[at.block];
        if (previous.bottomFrame) y = std::min(y, previous.height - 2);
        const int hit = hitInBlock(at.block, x, y);
        if (hit >= firstPosition(at.block)) at.position = hit;
      }
    }
  }
  focus_ = at;
  if (!move->keep) {
    anchor_ = at;
  } else if (anchor_.block < 0) {
    anchor_ = from;
  }
  update();
  arrange();
  scrollToSee(cursorRect(positionOf(focus_)).center());
}

int StreamingMarkdownBody::hitInBlock(int index, qreal x, qreal y) const {
  // Beside a cell's text a point is taken into the nearest cell's: Qt's hit
  // right of a table's last cell lands past the table's end.
  joinParts(blocks_[index]);
  QTextDocument* doc = blocks_[index].doc.get();
  QAbstractTextDocumentLayout* layout = doc->documentLayout();
  for (QTextFrame* frame : doc->rootFrame()->childFrames()) {
    auto* table = qobject_cast<QTextTable*>(frame);
    const QRectF box = layout->frameBoundingRect(frame);
    if (!table || y < box.top() || y >= box.bottom()) continue;
    QRectF nearest;
    qreal best = std::numeric_limits<qreal>::max();
    for (int row = 0; row < table->rows(); ++row) {
      for (int column = 0; column < table->columns(); ++column) {
        const QRectF cell = layout->blockBoundingRect(table->cellAt(row, column).firstCursorPosition().block());
        const qreal dy = std::max({qreal(0), cell.top() - y, y - cell.bottom()});
        const qreal dx = std::max({qreal(0), cell.left() - x, x - cell.right()});
        if (dy * 1e4 + dx < best) {
          best = dy * 1e4 + dx;
          nearest = cell;
        }
      }
    }
    if (nearest.isValid()) {
      x = std::clamp(x, nearest.left(), nearest.right() - 1);
      y = std::clamp(y, nearest.top(), nearest.bottom() - 1);
    }
    break;
  }
  return layout->hitTest(QPointF(x, y), Qt::FuzzyHit);
}

void StreamingMarkdownBody::scrollToSee(const QPoint& point) {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    auto* scroll = qobject_cast<QAbstractScrollArea*>(w);
    if (!scroll) continue;
    const int y = mapTo(scroll->viewport(), point).y();
    const int margin = fontMetrics().lineSpacing();
    QScrollBar* bar = scroll->verticalScrollBar();
    if (y < margin) bar->setValue(bar->value() + y - margin);
    if (y > scroll->viewport()->height() - margin) bar->setValue(bar->value() + y - scroll->viewport()->height() + margin);
    return;
  }
}

void StreamingMarkdownBody::contextMenuEvent(QContextMenuEvent* event) {
  if (!selectable_) return;
  QMenu menu(this);
  QAction* copy = menu.addAction(QStringLiteral("Copy"));
  copy->setEnabled(!(anchor_ == focus_));
  QAction* all = menu.addAction(QStringLiteral("Select All"));
  QAction* chosen = menu.exec(event->globalPos());
  if (chosen == copy) QGuiApplication::clipboard()->setMimeData(createMimeDataFromSelection());
  if (chosen == all) selectAll();
}

}  // namespace app
