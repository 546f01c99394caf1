#include "features/library/desktop/DesktopRecordingActionButton.h"

#include "widgets/ThemeController.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace app {
namespace {

constexpr int kHeight = 36;
constexpr int kPaddingX = 12;
constexpr int kGlyph = 14;
constexpr int kGap = 8;
constexpr int kLabelSize = 13;
constexpr int kChipSize = 11;
constexpr int kChipPaddingX = 6;
constexpr int kChipHeight = 20;
constexpr qreal kRadius = 8;
constexpr qreal kChipRadius = 5;
constexpr qreal kDisabledOpacity = 0.4;
constexpr int kHoverMs = 150;

QFont labelFont() { return Theme::font(kLabelSize, QFont::Medium); }
QFont chipFont() { return Theme::font(kChipSize, QFont::Medium); }

}  // namespace

DesktopRecordingActionButton::DesktopRecordingActionButton(Glyph icon, const QString& label,
                                                           std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent),
      icon_(icon),
      onTap_(std::move(onTap)),
      background_(kHoverMs, AnimationController::Curve::easeInOut, [this] { update(); }) {
  setText(label);
  setToolTip(label);
  setMouseTracking(true);
  setFixedWidth(kWidth);
  refresh(false);
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] { refresh(false); });
}

void DesktopRecordingActionButton::setHotkey(const QString& hotkey) {
  hotkey_ = hotkey;
  update();
}

void DesktopRecordingActionButton::setDisabled(bool disabled) {
  if (disabled_ == disabled) return;
  disabled_ = disabled;
  refresh(false);
}

bool DesktopRecordingActionButton::showsChip() const { return !hotkey_.isEmpty() && !disabled_; }

QRect DesktopRecordingActionButton::chipRect() const {
  if (!showsChip()) return {};
  const int w = QFontMetrics(chipFont()).horizontalAdvance(hotkey_) + 2 * kChipPaddingX;
  return {width() - kPaddingX + kChipPaddingX / 2 - w, (height() - kChipHeight) / 2, w, kChipHeight};
}

QSize DesktopRecordingActionButton::sizeHint() const { return {kWidth, kHeight}; }

void DesktopRecordingActionButton::refresh(bool animated) {
  setCursor(disabled_ ? Qt::ForbiddenCursor : Qt::PointingHandCursor);
  const Theme& theme = ThemeController::current();
  const QColor hover = theme.colors.iconButtonHover;
  background_.setTarget(hovered_ && !disabled_ ? hover : Theme::faded(hover, 0), animated);
  update();
}

void DesktopRecordingActionButton::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (disabled_) p.setOpacity(kDisabledOpacity);
  p.setPen(Qt::NoPen);
  // A faint ground at rest so the button reads as one; the hover tint over it.
  p.setBrush(Theme::faded(theme.colors.text, 0.05));
  p.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
  p.setBrush(background_.value());
  p.drawRoundedRect(QRectF(rect()), kRadius, kRadius);

  const QColor ink = Theme::faded(theme.colors.text, 0.85);
  paintGlyph(p, icon_, QRectF(kPaddingX, (height() - kGlyph) / 2.0, kGlyph, kGlyph), kGlyph, ink);
  const QRect chip = chipRect();
  const int labelLeft = kPaddingX + kGlyph + kGap;
  const int labelRight = chip.isNull() ? width() - kPaddingX : chip.left() - kGap;
  p.setFont(labelFont());
  p.setPen(ink);
  const QString label = QFontMetrics(labelFont()).elidedText(text(), Qt::ElideRight, labelRight - labelLeft);
  p.drawText(QRect(labelLeft, 0, labelRight - labelLeft, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
  if (!chip.isNull()) {
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::faded(theme.colors.text, chipHovered_ ? 0.16 : 0.08));
    p.drawRoundedRect(QRectF(chip), kChipRadius, kChipRadius);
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
  chipHovered_ = false;
  refresh(true);
  QAbstractButton::leaveEvent(event);
}

void DesktopRecordingActionButton::mouseMoveEvent(QMouseEvent* event) {
  const bool overChip = chipRect().contains(event->position().toPoint());
  if (overChip != chipHovered_) {
    chipHovered_ = overChip;
    update();
  }
  QAbstractButton::mouseMoveEvent(event);
}

void DesktopRecordingActionButton::mouseReleaseEvent(QMouseEvent* event) {
  const bool inside = rect().contains(event->position().toPoint());
  const bool onChip = chipRect().contains(event->position().toPoint());
  QAbstractButton::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || !inside || disabled_) return;
  if (onChip) {
    if (onHotkeyTap_) onHotkeyTap_();
  } else if (onTap_) {
    onTap_();
  }
}

}  // namespace app
