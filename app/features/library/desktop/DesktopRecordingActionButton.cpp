/*
 * Paints one button with an optional chip at its right end and decides which callback a click
 * runs. chipRect() is the shared geometry: painting, chip hover and release handling all ask it,
 * so the area drawn is the area that reacts. refresh() picks the cursor and the hover tint, and
 * entering, leaving, disabling and theme changes all go through it. The width is fixed from
 * outside, with fullWidth() telling how much the content needs.
 */
#include "features/library/desktop/DesktopRecordingActionButton.h"

#include "features/library/LibraryMetrics.h"
#include "widgets/ThemeController.h"

#include <QFontMetrics>
#include <QtMath>

#include <algorithm>
#include <QMouseEvent>
#include <QPainter>

namespace app {
namespace {

using Metrics = LibraryMetrics::RecordingActionButton;

QFont labelFont() { return Theme::font(Metrics::labelSize, QFont::Medium); }
QFont chipFont() { return Theme::font(Metrics::chipSize, QFont::Medium); }
// Rounded up: the paint elides against the exact, fractional advance.
int advance(const QFont& font, const QString& text) { return qCeil(QFontMetricsF(font).horizontalAdvance(text)); }
// Padding counts on both sides: a text 30 wide with a padding of 6 makes a chip 42 wide.
int chipWidth(const QString& hotkey) { return advance(chipFont(), hotkey) + 2 * Metrics::chipPaddingX; }

}  // namespace

DesktopRecordingActionButton::DesktopRecordingActionButton(Glyph icon, const QString& label,
                                                           std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent),
      icon_(icon),
      onTap_(std::move(onTap)),
      background_(Metrics::hoverMs, AnimationController::Curve::easeInOut, [this] { update(); }) {
  setText(label);
  setToolTip(label);
  // Without tracking, move events arrive only while a mouse button is held, and the chip could not
  // light up under a resting pointer.
  setMouseTracking(true);
  setFixedWidth(Metrics::width);
  refresh(false);
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] { refresh(false); });
}

void DesktopRecordingActionButton::setHotkey(const QString& hotkey) {
  // The width stays as it was. Whoever sets the width has to ask fullWidth() again, as a longer
  // name needs more room.
  hotkey_ = hotkey;
  update();
}

void DesktopRecordingActionButton::setDisabled(bool disabled) {
  if (disabled_ == disabled) return;
  // The button's own flag, not QWidget's enabled state, so mouse events still arrive;
  // mouseReleaseEvent() is where the action is held back.
  disabled_ = disabled;
  refresh(false);
}

bool DesktopRecordingActionButton::showsChip() const { return !hotkey_.isEmpty() && !disabled_; }

int DesktopRecordingActionButton::fullWidth() const {
  int w = Metrics::paddingX + Metrics::glyph + Metrics::gap + advance(labelFont(), text()) + Metrics::paddingX;
  // The chip reaches half its padding into the right padding, hence the subtraction. With padding
  // 12, glyph 16, gap 8 and a label of 120, the base is 168; a chip 42 wide with padding 6 adds 8
  // + 42 - 3 = 47, giving 215. paintEvent() then leaves the label 156 - 36 = 120.
  if (showsChip()) w += Metrics::gap + chipWidth(hotkey_) - Metrics::chipPaddingX / 2;
  return std::max<int>(Metrics::width, w);
}

QRect DesktopRecordingActionButton::chipRect() const {
  // An empty rectangle contains no point, so the hit tests need no separate check for a missing
  // chip.
  if (!showsChip()) return {};
  const int w = chipWidth(hotkey_);
  return {width() - Metrics::paddingX + Metrics::chipPaddingX / 2 - w, (height() - Metrics::chipHeight) / 2, w, Metrics::chipHeight};
}

QSize DesktopRecordingActionButton::sizeHint() const { return {width(), Metrics::height}; }

void DesktopRecordingActionButton::refresh(bool animated) {
  setCursor(disabled_ ? Qt::ForbiddenCursor : Qt::PointingHandCursor);
  const Theme& theme = ThemeController::current();
  const QColor hover = theme.colors.iconButtonHover;
  // At rest the target is the same hover colour faded to 0, so the transition changes its strength
  // and not its hue.
  background_.setTarget(hovered_ && !disabled_ ? hover : Theme::faded(hover, 0), animated);
  update();
}

void DesktopRecordingActionButton::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Set before the first shape, so it dims ground, glyph and label alike.
  if (disabled_) p.setOpacity(Metrics::disabledOpacity);
  p.setPen(Qt::NoPen);
  // A faint ground at rest so the button reads as one; the hover tint over it.
  p.setBrush(Theme::faded(theme.colors.text, Metrics::ground));
  p.drawRoundedRect(QRectF(rect()), Metrics::radius, Metrics::radius);
  p.setBrush(background_.value());
  p.drawRoundedRect(QRectF(rect()), Metrics::radius, Metrics::radius);

  const QColor ink = Theme::faded(theme.colors.text, Metrics::ink);
  paintGlyph(p, icon_, QRectF(Metrics::paddingX, (height() - Metrics::glyph) / 2.0, Metrics::glyph, Metrics::glyph), Metrics::glyph, ink);
  const QRect chip = chipRect();
  const int labelLeft = Metrics::paddingX + Metrics::glyph + Metrics::gap;
  const int labelRight = chip.isNull() ? width() - Metrics::paddingX : chip.left() - Metrics::gap;
  p.setFont(labelFont());
  p.setPen(ink);
  const QString label = QFontMetrics(labelFont()).elidedText(text(), Qt::ElideRight, labelRight - labelLeft);
  p.drawText(QRect(labelLeft, 0, labelRight - labelLeft, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
  if (!chip.isNull()) {
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::faded(theme.colors.text, chipHovered_ ? 0.16 : 0.08));
    p.drawRoundedRect(QRectF(chip), Metrics::chipRadius, Metrics::chipRadius);
    p.setFont(chipFont());
    p.setPen(Theme::faded(theme.colors.text, chipHovered_ ? 0.9 : 0.6));
    p.drawText(chip, Qt::AlignCenter, hotkey_);
  }
}

void DesktopRecordingActionButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  refresh(true);
  QAbstractButton::enterEvent(event);
}

void DesktopRecordingActionButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  // No move event follows once the pointer is outside, so the chip's state has to be cleared here.
  chipHovered_ = false;
  refresh(true);
  QAbstractButton::leaveEvent(event);
}

void DesktopRecordingActionButton::mouseMoveEvent(QMouseEvent* event) {
  const bool overChip = chipRect().contains(event->position().toPoint());
  // Repaints only when the pointer crosses the chip's edge, not at each move.
  if (overChip != chipHovered_) {
    chipHovered_ = overChip;
    update();
  }
  QAbstractButton::mouseMoveEvent(event);
}

void DesktopRecordingActionButton::mouseReleaseEvent(QMouseEvent* event) {
  const bool inside = rect().contains(event->position().toPoint());
  const bool onChip = chipRect().contains(event->position().toPoint());
  // The base class first ends its pressed state. The callback comes last, so nothing here touches
  // the button after it has run. A release outside the button runs no callback, and one on the
  // chip does not run onTap_ even if no chip callback is set.
  QAbstractButton::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || !inside || disabled_) return;
  if (onChip) {
    if (onHotkeyTap_) onHotkeyTap_();
  } else if (onTap_) {
    onTap_();
  }
}

}  // namespace app
