/*
 * Draws one chip and passes taps and menu requests to two callbacks. setChip() compares the new
 * chip with the stored one to decide whether colours, width or both must follow. Colours go
 * through two transitions that repaint as they run, while the width is fixed at the natural width
 * times the growth. A theme change takes the same colour path without a fade.
 */
#include "features/detail/ChipButton.h"

#include "features/detail/DetailMetrics.h"
#include "widgets/Glyph.h"
#include "widgets/ThemeController.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace app {
namespace {

using M = DetailMetrics::ChipBar;

// Selection changes the weight and with it the width of the text, so measuring and painting must
// both take their font from here.
QFont chipFont(bool selected) { return Theme::font(M::textSize, selected ? QFont::DemiBold : QFont::Medium); }

}  // namespace

ChipButton::ChipButton(QWidget* parent)
    : QWidget(parent),
      fill_(M::lookChangeMs, AnimationController::Curve::easeInOut, [this] { update(); }),
      text_(M::lookChangeMs, AnimationController::Curve::easeInOut, [this] { update(); }) {
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(M::chipHeight);
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] { applyLook(false); });
}

void ChipButton::setChip(const ChipBarModel::Chip& chip) {
  // The comparisons must come before chip_ is overwritten. A first chip counts as changed even
  // when it equals the default one, or it would never get its colours and width.
  const bool first = !hasChip_;
  const bool lookChanged = first || chip.selected != chip_.selected;
  const bool resized = first || chip.title != chip_.title || chip.kind != chip_.kind || chip.selected != chip_.selected;
  chip_ = chip;
  hasChip_ = true;
  setObjectName(QStringLiteral("chip_") + chip.key);
  setAccessibleName(chip.kind == ChipBarModel::Kind::add ? QStringLiteral("Add template") : chip.title);
  if (lookChanged) {
    // Result chips change at once; the others fade.
    const bool fades = !first && chip.kind != ChipBarModel::Kind::result;
    applyLook(fades);
  }
  if (resized) applyWidth();
}

void ChipButton::setGrowth(qreal fraction) {
  // An easing curve may dip below 0, which no width can follow; values above 1 pass, making the
  // widget briefly wider than its capsule.
  fraction = qMax<qreal>(0, fraction);
  if (fraction == growth_) return;
  growth_ = fraction;
  applyWidth();
}

int ChipButton::naturalWidth() const {
  if (chip_.kind == ChipBarModel::Kind::add) return M::chipHeight;
  return QFontMetrics(chipFont(chip_.selected)).horizontalAdvance(chip_.title) + 2 * M::chipPaddingX;
}

QSize ChipButton::sizeHint() const { return {int(std::ceil(naturalWidth() * growth_)), M::chipHeight}; }

void ChipButton::applyWidth() { setFixedWidth(int(std::ceil(naturalWidth() * growth_))); }

void ChipButton::applyLook(bool animated) {
  const Theme& theme = ThemeController::current();
  fill_.setTarget(chip_.selected ? theme.colors.chipFillSelected : theme.colors.chipFill, animated);
  text_.setTarget(chip_.selected ? theme.colors.chipTextSelected : theme.colors.chipText, animated);
  // The plus sign's colour is read from the theme while painting and belongs to neither
  // transition, so a repaint is asked for here as well.
  update();
}

void ChipButton::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Drawn at its natural width from the left edge; the widget's own width clips it.
  const QRectF box(0, 0, naturalWidth(), height());
  QPainterPath capsule;
  capsule.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), box.height() / 2, box.height() / 2);
  p.setPen(Qt::NoPen);
  p.setBrush(fill_.value());
  p.drawPath(capsule);
  if (chip_.kind == ChipBarModel::Kind::add) {
    paintGlyph(p, Glyph::plus, box, M::addGlyph, theme.colors.chipAddGlyph);
    return;
  }
  p.setPen(text_.value());
  p.setFont(chipFont(chip_.selected));
  p.drawText(box, Qt::AlignCenter, chip_.title);
}

void ChipButton::mouseReleaseEvent(QMouseEvent* event) {
  // Qt keeps sending the mouse to the pressed widget, so a release can arrive from outside it; the
  // rect test makes sliding off the chip call the tap off.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

void ChipButton::contextMenuEvent(QContextMenuEvent* event) {
  if (onMenu_) onMenu_(event->globalPos());
}

void ChipButton::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) applyWidth();
}

}  // namespace app
