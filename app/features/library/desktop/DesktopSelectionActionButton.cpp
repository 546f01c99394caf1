/*
 * Paints a button by hand: a rounded ground with a glyph and a label centred together as one
 * block. The constructor fixes the glyph and whether the action is destructive, and at each paint
 * colorsFor turns that flag, the enabled state and the pressed state into an ink and a ground. No
 * colour is stored, so a theme change needs nothing but a repaint.
 */
#include "features/library/desktop/DesktopSelectionActionButton.h"

#include "features/library/LibraryMetrics.h"
#include "widgets/ThemeController.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace app {
namespace {

using Metrics = LibraryMetrics::SelectionActionButton;

QFont labelFont() { return Theme::font(Metrics::labelSize, QFont::Medium); }

}  // namespace

DesktopSelectionActionButton::DesktopSelectionActionButton(Glyph icon, const QString& label, bool destructive,
                                                           QWidget* parent)
    : QAbstractButton(parent), icon_(icon), destructive_(destructive) {
  setText(label);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

// The enabled test comes first, so a disabled destructive button is drawn in faint text colour,
// not red, whether pressed or not.
DesktopSelectionActionButton::Colors DesktopSelectionActionButton::colorsFor(const Theme& theme, bool enabled,
                                                                              bool destructive, bool pressed) {
  if (!enabled) return {Theme::faded(theme.colors.text, Metrics::disabledInk), Theme::faded(theme.colors.text, Metrics::disabledGround)};
  const qreal ground = pressed ? Metrics::pressedGround : Metrics::ground;
  if (destructive) {
    // At rest the red ground has an opacity of its own; pressed, it uses the sum of the two
    // neutral ones.
    return {theme.colors.recordRed, Theme::faded(theme.colors.recordRed, pressed ? Metrics::pressedGround + Metrics::ground : Metrics::destructiveGround)};
  }
  return {theme.colors.text, Theme::faded(theme.colors.text, ground)};
}

// Uses the same font, paddings and gap as paintEvent, so at this width the label fits without an
// ellipsis.
QSize DesktopSelectionActionButton::sizeHint() const {
  const QFontMetrics metrics(labelFont());
  return {Metrics::paddingX * 2 + Metrics::glyph + Metrics::gap + metrics.horizontalAdvance(text()),
          Metrics::paddingY * 2 + qMax(Metrics::glyph, metrics.height())};
}

void DesktopSelectionActionButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
  QAbstractButton::changeEvent(event);
}

void DesktopSelectionActionButton::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  const Colors c = colorsFor(theme, isEnabled(), destructive_, isDown());
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(c.ground);
  p.drawRoundedRect(QRectF(rect()), Metrics::radius, Metrics::radius);
  const QFontMetrics metrics(labelFont());
  // Goes negative when the button is narrower than its paddings, glyph and gap, hence the clamp to
  // 0 below.
  const int maxLabel = width() - 2 * Metrics::paddingX - Metrics::glyph - Metrics::gap;
  const QString label = metrics.elidedText(text(), Qt::ElideRight, qMax(0, maxLabel));
  const int contentWidth = Metrics::glyph + Metrics::gap + metrics.horizontalAdvance(label);
  // Centres glyph and cut label together: content 100 wide in a button of 240 starts at 70.
  const int left = (width() - contentWidth) / 2;
  // Disabled ink is already faded and must not be faded twice; a destructive glyph keeps the full
  // red of its label.
  const QColor glyphInk = isEnabled() && !destructive_ ? Theme::faded(c.ink, Metrics::normalGlyph) : c.ink;
  paintGlyph(p, icon_, QRectF(left, (height() - Metrics::glyph) / 2.0, Metrics::glyph, Metrics::glyph), Metrics::glyph, glyphInk);
  p.setFont(labelFont());
  p.setPen(c.ink);
  p.drawText(QRect(left + Metrics::glyph + Metrics::gap, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, label);
}

}  // namespace app
