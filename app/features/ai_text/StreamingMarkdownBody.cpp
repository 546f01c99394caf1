#include "features/ai_text/StreamingMarkdownBody.h"

#include "features/ai_text/MarkdownConverter.h"
#include "utils/Clock.h"
#include "widgets/ThemeController.h"

#include <QAbstractTextDocumentLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace app {
namespace {

qint64 nowMs() { return Clock::current().now().toMSecsSinceEpoch(); }

// A table or a code block's closing line break leaves an empty block at the
// end, which the next block's import fills.
bool endsOpen(const QTextDocument& doc) { return doc.characterCount() > 1 && doc.lastBlock().length() == 1; }

QString rgba(QColor color, qreal alpha = 1.0) {
  color.setAlphaF(float(color.alphaF() * alpha));
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(color.alphaF(), 0, 'f', 2);
}

}  // namespace

StreamingMarkdownBody::StreamingMarkdownBody(QWidget* parent) : QTextBrowser(parent) {
  setObjectName(QStringLiteral("markdownBody"));
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  viewport()->setAutoFillBackground(false);
  // The text is laid out from the top left: a render that makes the view
  // taller paints only what it adds, not everything in sight again.
  setAttribute(Qt::WA_StaticContents);
  viewport()->setAttribute(Qt::WA_StaticContents);
  setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
  document()->setDocumentMargin(0);
  // Streamed renders edit the document in place: no history of them is kept.
  document()->setUndoRedoEnabled(false);
  importer_ = new QTextDocument(this);
  importer_->setUndoRedoEnabled(false);
  setSelectable(true);
  applyStyle();
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] {
    applyStyle();
    if (!css_.isEmpty()) return;
    shown_.clear();
    render();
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

void StreamingMarkdownBody::setMarkdown(const QString& markdown) {
  markdown_ = markdown;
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
}

void StreamingMarkdownBody::render() {
  frame_.cancel();
  pending_ = false;
  // An empty view costs nothing to show: the first text (a style set before
  // the text, as owners do) need not wait a frame for it.
  lastRenderMs_ = markdown_.isEmpty() && shown_.isEmpty() ? -1 : nowMs();
  ++renders_;
  const int scroll = verticalScrollBar()->value();
  // The repair passes the new lines only.
  const QString fixed = paragraphs_.run(markdown_);
  if (!fixed.startsWith(settledSource_)) {
    settledSource_.clear();
    settledHtml_.clear();
    settledIds_.clear();
  }
  // Reference links and footnotes tie far blocks together, and the parser
  // counts a lone "\r" as a line end: such texts are converted whole (the
  // settled part never holds them).
  const QStringView unsettled = QStringView(fixed).mid(settledSource_.size());
  const bool local = !unsettled.contains(QLatin1String("]:")) && !unsettled.contains(u'\r');
  if (!local) {
    settledSource_.clear();
    settledHtml_.clear();
    settledIds_.clear();
  }
  // Only the text after the settled blocks is converted again. A long text
  // shown at once starts as if its first lines had streamed in: they are
  // shown in this frame, the rest follows in the next ones.
  QString tail = fixed.mid(settledSource_.size());
  bool cut = false;
  if (local && settledSource_.isEmpty() && tail.size() > 2 * kImportPerFrame) {
    const qsizetype lineEnd = tail.indexOf(u'\n', kImportPerFrame);
    if (lineEnd >= 0 && lineEnd + 1 < tail.size()) {
      tail.truncate(lineEnd + 1);
      cut = true;
    }
  }
  const QList<MarkdownConverter::HtmlBlock> converted = MarkdownConverter::toHtmlBlocks(tail, settledIds_, kLongestUnbrokenRun);
  QStringList blocks = settledHtml_;
  for (const MarkdownConverter::HtmlBlock& block : converted) blocks.append(block.html);
  int changedTop = 0;
  {
    // Qt's layout asks for all in sight to be painted again after any edit:
    // the view asks for what lies below the first changed block only.
    const QSignalBlocker quiet(document()->documentLayout());
    changedTop = replaceChangedBlocks(blocks, settledHtml_.size());
  }
  if (local) settle(tail, converted);
  verticalScrollBar()->setValue(scroll);
  fitHeight();
  if (changedTop >= 0) {
    const int top = std::max(0, changedTop - verticalScrollBar()->value());
    viewport()->update(QRect(0, top, viewport()->width(), std::max(0, viewport()->height() - top)));
  }
  if (cut || shown_.size() < blocks.size()) {
    // The frame's share is imported: the rest follows in the next frame.
    pending_ = true;
    frame_ = Clock::current().singleShot(std::chrono::milliseconds(kFrameMs), [this] { render(); });
  }
}

void StreamingMarkdownBody::settle(const QString& tail, const QList<MarkdownConverter::HtmlBlock>& converted) {
  // A top-level block is closed once another one starts after it; the last
  // two stay open (a new line may still join them).
  const qsizetype settling = converted.size() - 2;
  if (settling <= 0) return;
  qsizetype offset = 0;
  for (int line = 1; line < converted[settling].startLine; ++line) {
    const qsizetype newline = tail.indexOf(u'\n', offset);
    if (newline < 0) return;
    offset = newline + 1;
  }
  settledSource_ += QStringView(tail).left(offset);
  for (qsizetype i = 0; i < settling; ++i) {
    settledHtml_.append(converted[i].html);
    for (const QString& id : converted[i].headingIds) settledIds_.insert(id);
  }
}

int StreamingMarkdownBody::replaceChangedBlocks(const QStringList& blocks, qsizetype unchanged) {
  // A streamed answer changes its last blocks only: the ones before keep
  // their document content, so import and layout follow the change, not the
  // length of the answer.
  qsizetype keep = std::min({unchanged, shown_.size(), blocks.size()});
  while (keep < shown_.size() && keep < blocks.size() && shown_[keep].html == blocks[keep]) ++keep;
  if (keep == shown_.size() && keep == blocks.size() && !blocks.isEmpty()) return -1;
  while (keep > 0 && shown_[keep - 1].end < 0) --keep;
  shown_.resize(keep);
  if (blocks.isEmpty()) {
    setHtml(QString());
    return 0;
  }
  // The blocks kept keep their place: the change starts where the last ends.
  const int changedTop =
      keep == 0 ? 0
                : int(document()->documentLayout()->blockBoundingRect(document()->findBlock(shown_.back().end)).top());
  QTextCursor cursor(document());
  const auto record = [this](const QString& html, bool knownEnd) {
    ShownBlock block{html};
    if (knownEnd) {
      block.end = document()->characterCount() - 1;
      block.open = endsOpen(*document());
      if (block.open) {
        block.emptyBlock = document()->lastBlock().blockFormat();
        block.emptyChar = document()->lastBlock().charFormat();
      }
    }
    shown_.append(std::move(block));
  };
  qsizetype from = keep;
  // New blocks but the last two go in as one import (only the ends a stream
  // is about to change are needed), at most a frame's share of them.
  qsizetype budget = kImportPerFrame;
  const auto batchEnd = [&](qsizetype first) {
    qsizetype to = first;
    const qsizetype last = std::max(first + 1, blocks.size() - 2);
    do budget -= blocks[to++].size();
    while (to < last && budget - blocks[to].size() >= 0);
    return to;
  };
  if (from == 0) {
    const qsizetype to = batchEnd(0);
    QString html;
    for (qsizetype b = 0; b < to; ++b) html += blocks[b];
    // Trimmed: Qt reads the line break after the last block as a space of its own.
    setHtml(html.trimmed());
    for (qsizetype b = 0; b < to; ++b) record(blocks[b], b == to - 1);
    from = to;
  }
  // One edit: Qt scans all of the document's frames once per edit that
  // adds or removes a table, and lays out once.
  cursor.beginEditBlock();
  if (keep > 0) {
    const ShownBlock& last = shown_.back();
    cursor.setPosition(last.end);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    if (last.open) {
      // The empty block the next import had filled is the open block's again.
      cursor.setBlockFormat(last.emptyBlock);
      cursor.setBlockCharFormat(last.emptyChar);
    }
  }
  // The last two go in with the blocks before them: a stream shows its end at once.
  while (from < blocks.size() && (budget > 0 || from >= blocks.size() - 2)) {
    const qsizetype to = batchEnd(from);
    QString html;
    for (qsizetype b = from; b < to; ++b) html += blocks[b];
    const ShownBlock& before = shown_.back();
    const int start = document()->characterCount() - 1;
    const Continuation next = continuation(html);
    cursor.movePosition(QTextCursor::End);
    cursor.insertFragment(next.fragment);
    if (before.open) {
      // The fragment's first block went into the empty block: it takes the
      // formats Qt's import gave it. A list item comes as a block of its own:
      // the empty block takes its text.
      QTextCursor first(document());
      first.setPosition(start);
      if (next.list && first.block().length() == 1 && first.block().next().isValid()) {
        first.setPosition(start + 1, QTextCursor::KeepAnchor);
        first.removeSelectedText();
      }
      QTextBlockFormat format = next.firstBlock;
      format.setObjectIndex(-1);  // the pair's list, not this document's
      first.setBlockFormat(format);
      first.setBlockCharFormat(next.firstChar);
      if (next.list) {
        const QTextBlock following = first.block().next();
        if (next.listGoesOn && following.isValid() && following.textList()) following.textList()->add(first.block());
        else first.createList(*next.list);
      }
    }
    for (qsizetype b = from; b < to; ++b) record(blocks[b], b == to - 1);
    from = to;
  }
  cursor.endEditBlock();
  return changedTop;
}

int StreamingMarkdownBody::importedLength(const QString& html) {
  importer_->setHtml(html);
  return importer_->characterCount() - 1;
}

StreamingMarkdownBody::Continuation StreamingMarkdownBody::continuation(const QString& block) {
  // Qt's import joins a block to the one before it (no empty block before a
  // table, an open end filled, the first block's own format): the pair is
  // imported together and only what follows the first block's content is taken.
  // The blocks before as far back as they show something (an empty heading
  // imports to nothing, and a selection from the very start copies a block of its own).
  QString before;
  int firstEnd = 0;
  for (qsizetype i = shown_.size() - 1; i >= 0 && firstEnd == 0; --i) {
    before.prepend(shown_[i].html);
    if (i < shown_.size() - 1) {
      firstEnd = importedLength(before.trimmed());
      continue;
    }
    // The block before the open one is asked again on every render of it.
    if (shown_[i].alone < 0) shown_[i].alone = importedLength(before.trimmed());
    firstEnd = shown_[i].alone;
  }
  importer_->setHtml((before + block).trimmed());
  QTextCursor tail(importer_);
  tail.setPosition(firstEnd);
  Continuation out;
  out.firstBlock = tail.blockFormat();
  out.firstChar = tail.blockCharFormat();
  if (const QTextList* list = tail.block().textList()) {
    out.list = list->format();
    out.listGoesOn = tail.block().next().isValid() && tail.block().next().textList() == list;
  }
  tail.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  out.fragment = tail.selection();
  return out;
}

void StreamingMarkdownBody::setDocumentStyle(const QString& css) {
  const bool same = css == css_;
  css_ = css;
  // Owners hand their sheet with every new text: the same sheet keeps what is shown.
  if (!applyStyle() && same) return;
  shown_.clear();
  render();
}

bool StreamingMarkdownBody::applyStyle() {
  // Qt takes the body text's colour from the palette, not from a body rule.
  QPalette palette = ThemeController::instance().palette();
  palette.setColor(QPalette::Text, ThemeController::current().colors.text);
  palette.setColor(QPalette::Base, Qt::transparent);
  setPalette(palette);
  // Qt parses a sheet each time it is set: only a changed one is.
  const QString sheet = css_.isEmpty() ? answerStyleSheet(ThemeController::current()) : css_;
  const QFont font = ThemeController::current().text.bodyMedium.font();
  bool changed = false;
  for (QTextDocument* doc : {document(), importer_}) {
    if (doc->defaultStyleSheet() != sheet) {
      doc->setDefaultStyleSheet(sheet);
      changed = true;
    }
    if (doc->defaultFont() != font) {
      doc->setDefaultFont(font);
      changed = true;
    }
  }
  return changed;
}

void StreamingMarkdownBody::setSelectable(bool selectable) {
  setTextInteractionFlags(selectable ? Qt::TextBrowserInteraction : Qt::LinksAccessibleByMouse);
  setContextMenuPolicy(selectable ? Qt::DefaultContextMenu : Qt::NoContextMenu);
}

int StreamingMarkdownBody::heightForWidth(int width) const {
  const int textWidth = qMax(1, width - 2 * frameWidth());
  // The shown document answers for its own width; another width is laid out
  // on a copy once per render (layouts ask the same width again and again).
  if (qFuzzyCompare(document()->textWidth(), qreal(textWidth))) {
    return int(std::ceil(document()->size().height())) + 2 * frameWidth();
  }
  if (probeRender_ != renders_ || probeWidth_ != textWidth) {
    // The copy asks this view for resources, as the shown document does.
    std::unique_ptr<QTextDocument> probe(document()->clone(const_cast<StreamingMarkdownBody*>(this)));
    probe->setTextWidth(textWidth);
    probeHeight_ = int(std::ceil(probe->size().height()));
    probeRender_ = renders_;
    probeWidth_ = textWidth;
  }
  return probeHeight_ + 2 * frameWidth();
}

QSize StreamingMarkdownBody::sizeHint() const {
  const int width = qMax(100, this->width());
  return {width, heightForWidth(width)};
}

QSize StreamingMarkdownBody::minimumSizeHint() const { return {0, heightForWidth(qMax(100, width()))}; }

void StreamingMarkdownBody::fitHeight() {
  // Setting the width lays out the whole document again, even an unchanged one.
  if (!qFuzzyCompare(document()->textWidth(), qreal(viewport()->width()))) document()->setTextWidth(viewport()->width());
  const int height = int(std::ceil(document()->size().height())) + 2 * frameWidth();
  if (minimumHeight() != height || maximumHeight() != height) setFixedHeight(height);
  updateGeometry();
}

void StreamingMarkdownBody::resizeEvent(QResizeEvent* event) {
  QTextBrowser::resizeEvent(event);
  fitHeight();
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

StreamingMarkdownBody::Link StreamingMarkdownBody::linkAt(const QPoint& viewportPoint) const {
  const QPointF docPoint = viewportPoint + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
  const int position = document()->documentLayout()->hitTest(docPoint, Qt::ExactHit);
  if (position < 0) return {};
  const QTextBlock block = document()->findBlock(position);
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
    if (fragment.position() <= position && position < fragment.position() + fragment.length()) hit = true;
  }
  if (!hit || run.target.isEmpty()) return {};
  return run;
}

QMimeData* StreamingMarkdownBody::createMimeDataFromSelection() const {
  // The soft breaks put into long words are the view's, not the answer's.
  const QChar soft(MarkdownConverter::kSoftBreak);
  auto* data = new QMimeData;
  const QTextDocumentFragment selection = textCursor().selection();
  data->setText(selection.toPlainText().remove(soft));
  data->setHtml(selection.toHtml().remove(soft));
  return data;
}

void StreamingMarkdownBody::mousePressEvent(QMouseEvent* event) {
  pressPos_ = event->position().toPoint();
  QTextBrowser::mousePressEvent(event);
}

void StreamingMarkdownBody::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const bool tap = event->button() == Qt::LeftButton && (at - pressPos_).manhattanLength() < 4;
  const Link link = tap ? linkAt(at) : Link{};
  // Qt's own link handling stays out: it would try to follow the href.
  if (!link.target.isEmpty()) {
    event->accept();
    if (onTap_) onTap_(link.text, link.target, link.title);
    return;
  }
  QTextBrowser::mouseReleaseEvent(event);
}

}  // namespace app
