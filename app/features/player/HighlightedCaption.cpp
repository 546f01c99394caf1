/*
 * Measures, wraps and paints one caption slice. setCaption() stores the slice and finds the spoken
 * word; layoutWords() then places the words both for the size hint and for painting, so the two
 * agree on the line breaks. No placement is cached: each size query or paint lays the words out
 * again.
 */
#include "features/player/HighlightedCaption.h"

#include "features/player/CaptionSlicer.h"
#include "features/player/PlayerPalette.h"
#include "widgets/ThemeController.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace app {
namespace {

constexpr qreal kPadX = 16;
constexpr qreal kPadY = 8;
constexpr qreal kLineGap = 4;
constexpr qreal kWordGap = 3;
constexpr qreal kRadius = 6;
constexpr qreal kMarkPadX = 2;
constexpr qreal kMarkPadY = 1;
constexpr qreal kMarkRadius = 3;

// Used for measuring and for painting alike; the line height in layoutWords() also counts on its
// 16 pixels.
QFont captionFont() {
  QFont f;
  f.setPixelSize(16);
  f.setWeight(QFont::Medium);
  return f;
}

}  // namespace

HighlightedCaption::HighlightedCaption(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("highlightedCaption"));
  // Mouse events pass through to the widget below, so a caption does not swallow taps there.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

// Words that are all blank count as empty too, so no bare box is drawn for them.
bool HighlightedCaption::isEmpty() const {
  return !slice_ || slice_->words.isEmpty() || slice_->text.trimmed().isEmpty();
}

void HighlightedCaption::setCaption(std::optional<CaptionSlice> slice, double positionS) {
  slice_ = std::move(slice);
  position_ = positionS;
  // The empty check comes first because without a slice there is nothing to dereference.
  current_ = isEmpty() ? -1 : CaptionSlicer::currentWordIndex(*slice_, position_);
  // The size hint depends on the words, so the layout must ask again, not just repaint.
  updateGeometry();
  update();
}

// Fills lines greedily, then centres each one in a box as wide as the widest line. The returned
// rects are relative to the box, not to the widget.
QList<HighlightedCaption::Placed> HighlightedCaption::layoutWords(int boxWidth, QSizeF* size) const {
  QList<Placed> placed;
  if (isEmpty()) {
    *size = {};
    return placed;
  }
  const QFontMetricsF fm(captionFont());
  const qreal lineHeight = 16 * 1.3;
  // A width of 800 counts as 600 and leaves 568 for words; the floor of 1 keeps very narrow
  // widgets from giving a negative width.
  const qreal inner = qMax<qreal>(1, qMin<qreal>(boxWidth, kMaxWidth) - 2 * kPadX);
  // Lines of words, each line's widths kept for centring.
  QList<QList<std::pair<int, qreal>>> lines(1);
  qreal lineWidth = 0;
  qreal widest = 0;
  for (int i = 0; i < slice_->words.size(); ++i) {
    const qreal w = fm.horizontalAdvance(slice_->words[i].word);
    const qreal gap = lines.last().isEmpty() ? 0 : kWordGap;
    // Half a pixel of slack: the widget is sized to the rounded-up box.
    if (!lines.last().isEmpty() && lineWidth + gap + w > inner + 0.5) {
      widest = qMax(widest, lineWidth);
      lines.append(QList<std::pair<int, qreal>>());
      lineWidth = 0;
    }
    lineWidth += (lines.last().isEmpty() ? 0 : kWordGap) + w;
    lines.last().append({i, w});
  }
  // A word wider than the box is not split: it gets a line of its own and, being centred, sticks
  // out evenly on both sides.
  widest = qMin(inner, qMax(widest, lineWidth));
  const qreal boxW = widest + 2 * kPadX;
  qreal y = kPadY;
  for (const auto& line : lines) {
    qreal total = 0;
    for (int k = 0; k < line.size(); ++k) total += line[k].second + (k ? kWordGap : 0);
    qreal x = (boxW - total) / 2;
    for (const auto& [index, w] : line) {
      placed.append({QRectF(x, y, w, lineHeight), index});
      x += w + kWordGap;
    }
    // The gap added after the last line is taken off again in the size: one line gives 8 + 20.8 +
    // 8 = 36.8 in height.
    y += lineHeight + kLineGap;
  }
  *size = QSizeF(boxW, y - kLineGap + kPadY);
  return placed;
}

// Rounded up so that the widget is not smaller than its box: a height of 36.8 becomes 37.
QSize HighlightedCaption::boxSizeFor(int availableWidth) const {
  QSizeF size;
  layoutWords(availableWidth, &size);
  return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

QSize HighlightedCaption::sizeHint() const { return boxSizeFor(parentWidget() ? parentWidget()->width() : kMaxWidth); }

void HighlightedCaption::paintEvent(QPaintEvent*) {
  QSizeF size;
  const QList<Placed> words = layoutWords(width(), &size);
  if (words.isEmpty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The widget may be larger than the box, so the box is centred in it.
  p.translate((width() - size.width()) / 2, (height() - size.height()) / 2);
  QPainterPath box;
  box.addRoundedRect(QRectF(QPointF(0, 0), size), kRadius, kRadius);
  p.fillPath(box, PlayerPalette::captionBox());
  p.setFont(captionFont());
  const Theme& theme = ThemeController::current();
  for (const Placed& w : words) {
    const QString& text = slice_->words[w.index].word;
    // The mark is filled before its word is drawn, or it would cover the text. It reaches 2
    // sideways, less than the word gap of 3.
    if (w.index == current_) {
      QPainterPath mark;
      mark.addRoundedRect(w.rect.adjusted(-kMarkPadX, -kMarkPadY, kMarkPadX, kMarkPadY), kMarkRadius, kMarkRadius);
      p.fillPath(mark, PlayerPalette::primary(theme));
    }
    // A soft shadow 1 down: two faint copies stand in for the blur.
    p.setPen(PlayerPalette::captionShadow());
    p.drawText(w.rect.translated(0, 1), Qt::AlignCenter, text);
    p.setPen(PlayerPalette::overlayText());
    p.drawText(w.rect, Qt::AlignCenter, text);
  }
}

}  // namespace app
