/*
 * Draws one menu row and turns pointer events into a highlight and a click. State changes that
 * affect the highlight or cursor go through refresh, which derives both from hovered_ and
 * disabled_ and hands the colour to highlight_; that transition then asks for repaints as it runs.
 * Painting only reads this state, so a setter has to store its value before it calls refresh or
 * update.
 */
#include "features/library/desktop/SidebarMenuEntry.h"

#include "features/library/LibraryMetrics.h"
#include "widgets/ThemeController.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace app {

using M = LibraryMetrics::LibraryLayout;

SidebarMenuEntry::SidebarMenuEntry(const QString& label, Look look, QWidget* parent)
    : QWidget(parent), label_(label), look_(look),
      highlight_(M::menuHoverMs, AnimationController::Curve::easeInOut, [this] { update(); }) {
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // A theme change jumps straight to the new colours, since an animated step would show the old
  // theme's highlight for a while.
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] { refresh(false); });
  refresh(false);
}

qreal SidebarMenuEntry::glyphOpacity(bool disabled) {
  return disabled ? M::menuDisabledGlyphOpacity : M::menuGlyphOpacity;
}

qreal SidebarMenuEntry::labelOpacity(bool disabled) { return disabled ? M::menuDisabledLabelOpacity : 1.0; }

// Hides QWidget::setDisabled, which is not virtual, so a call through a QWidget pointer would miss
// this flag. Qt's own enabled state is left alone: the entry still gets enter and leave events,
// hovered_ stays right, and re-enabling it under the pointer brings the highlight back at once.
void SidebarMenuEntry::setDisabled(bool disabled) {
  disabled_ = disabled;
  refresh(false);
}

void SidebarMenuEntry::setLook(Look look) {
  look_ = look;
  update();
}

void SidebarMenuEntry::setLabel(const QString& label) {
  label_ = label;
  update();
}

void SidebarMenuEntry::refresh(bool animated) {
  setCursor(disabled_ ? Qt::ForbiddenCursor : Qt::PointingHandCursor);
  const QColor text = ThemeController::current().colors.text;
  // The resting colour is the text colour at opacity 0 rather than some other transparent colour,
  // so the fade changes only the opacity and not the hue.
  const QColor target = hovered_ && !disabled_ ? Theme::faded(text, M::menuHoverOpacity) : Theme::faded(text, 0);
  highlight_.setTarget(target, animated);
  update();
}

QSize SidebarMenuEntry::sizeHint() const { return {M::pickerMenuMinWidth, M::menuEntryHeight}; }

// Must match the boxes paintEvent uses for the glyph and the check. With a padding of 12, a glyph
// of 16 and a gap of 8, an entry 200 wide with both has 36 taken on each side and 128 left for the
// label.
QRect SidebarMenuEntry::labelRect() const {
  int left = M::menuEntryPaddingX;
  if (look_.icon) left += M::menuEntryGlyph + M::menuEntryGap;
  int right = M::menuEntryPaddingX;
  if (look_.showsCheck) right += M::menuEntryGlyph + M::menuEntryGap;
  return rect().adjusted(left, 0, -right, 0);
}

void SidebarMenuEntry::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ground = highlight_.value();
  if (ground.alpha() > 0) {
    // Rounded where the card is, square between entries.
    const qreal r = M::menuRadius;
    const QRectF box(rect());
    QPainterPath path;
    path.addRoundedRect(box, r, r);
    if (!look_.isFirst) path.addRect(box.adjusted(0, 0, 0, -box.height() / 2));
    if (!look_.isLast) path.addRect(box.adjusted(0, box.height() / 2, 0, 0));
    p.fillPath(path.simplified(), ground);
  }
  const QColor base = look_.isAccent ? theme.colors.primary : theme.colors.text;
  if (look_.icon) {
    const QRectF box(M::menuEntryPaddingX, 0, M::menuEntryGlyph, height());
    paintGlyph(p, *look_.icon, box, M::menuEntryGlyph, Theme::faded(base, glyphOpacity(disabled_)));
  }
  if (drawsLabel()) {
    p.setFont(Theme::font(M::menuEntryTextSize, QFont::Medium));
    p.setPen(Theme::faded(base, labelOpacity(disabled_)));
    const QRect box = labelRect();
    p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, p.fontMetrics().elidedText(label_, Qt::ElideRight, box.width()));
  }
  if (look_.showsCheck) {
    const QRectF box(width() - M::menuEntryPaddingX - M::menuEntryGlyph, 0, M::menuEntryGlyph, height());
    paintGlyph(p, Glyph::check, box, M::menuEntryGlyph, theme.colors.primary);
  }
}

void SidebarMenuEntry::enterEvent(QEnterEvent*) {
  hovered_ = true;
  refresh(true);
}

void SidebarMenuEntry::leaveEvent(QEvent*) {
  hovered_ = false;
  refresh(true);
}

void SidebarMenuEntry::mouseReleaseEvent(QMouseEvent* event) {
  // Qt sends the release to the widget that got the press, even when the pointer has left it, so
  // the position test lets the user cancel by dragging off the entry.
  if (event->button() != Qt::LeftButton || disabled_ || !rect().contains(event->position().toPoint())) return;
  if (onClick_) onClick_();
}

}  // namespace app
