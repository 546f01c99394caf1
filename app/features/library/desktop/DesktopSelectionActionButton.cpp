#include "features/library/desktop/DesktopSelectionActionButton.h"

#include "widgets/ThemeController.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace app {
namespace {

constexpr int kGlyph = 18;
constexpr int kLabelSize = 15;
constexpr int kPaddingX = 16;
constexpr int kPaddingY = 14;
constexpr int kGap = 8;
constexpr qreal kRadius = 10;
constexpr qreal kDisabledInk = 0.3;
constexpr qreal kDisabledGround = 0.03;
constexpr qreal kGround = 0.06;
constexpr qreal kPressedGround = 0.12;
constexpr qreal kDestructiveGround = 0.1;
constexpr qreal kNormalGlyph = 0.7;

QFont labelFont() { return Theme::font(kLabelSize, QFont::Medium); }

}  // namespace

DesktopSelectionActionButton::DesktopSelectionActionButton(Glyph icon, const QString& label, bool destructive,
                                                           QWidget* parent)
    : QAbstractButton(parent), icon_(icon), destructive_(destructive) {
  setText(label);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

DesktopSelectionActionButton::Colors DesktopSelectionActionButton::colorsFor(const Theme& theme, bool enabled,
                                                                              bool destructive, bool pressed) {
  if (!enabled) return {Theme::faded(theme.colors.text, kDisabledInk), Theme::faded(theme.colors.text, kDisabledGround)};
  const qreal ground = pressed ? kPressedGround : kGround;
  if (destructive) {
    return {theme.colors.recordRed, Theme::faded(theme.colors.recordRed, pressed ? kPressedGround + kGround : kDestructiveGround)};
  }
  return {theme.colors.text, Theme::faded(theme.colors.text, ground)};
}

QSize DesktopSelectionActionButton::sizeHint() const {
  const QFontMetrics metrics(labelFont());
  return {kPaddingX * 2 + kGlyph + kGap + metrics.horizontalAdvance(text()),
          kPaddingY * 2 + qMax(kGlyph, metrics.height())};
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
  p.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
  const QFontMetrics metrics(labelFont());
  const int maxLabel = width() - 2 * kPaddingX - kGlyph - kGap;
  const QString label = metrics.elidedText(text(), Qt::ElideRight, qMax(0, maxLabel));
  const int contentWidth = kGlyph + kGap + metrics.horizontalAdvance(label);
  const int left = (width() - contentWidth) / 2;
  const QColor glyphInk = isEnabled() && !destructive_ ? Theme::faded(c.ink, kNormalGlyph) : c.ink;
  paintGlyph(p, icon_, QRectF(left, (height() - kGlyph) / 2.0, kGlyph, kGlyph), kGlyph, glyphInk);
  p.setFont(labelFont());
  p.setPen(c.ink);
  p.drawText(QRect(left + kGlyph + kGap, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, label);
}

}  // namespace app
