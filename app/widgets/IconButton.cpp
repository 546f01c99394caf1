/*
 * Implements a toolbar button whose background follows its enabled, selected, pressed and hovered
 * states. The event handlers and setters change those flags and call refresh, which works out the
 * target colour and passes it to the transition. Pointer and selection changes are animated, while
 * theme, action and enabled changes apply at once.
 */
#include "widgets/IconButton.h"

#include "widgets/ThemeController.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace app {

using Metrics = Theme::IconButton;

IconButton::IconButton(Glyph icon, const QString& tooltip, std::function<void()> onPressed,
                                 QWidget* parent)
    : QAbstractButton(parent),
      icon_(icon),
      background_(Metrics::fadeMs, AnimationController::Curve::linear, [this] { update(); }) {
  setObjectName(QStringLiteral("macOsIconButton"));
  setToolTip(tooltip);
  setFixedSize(sizeHint());
  setFocusPolicy(Qt::NoFocus);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (!onPressed_) return;
    // The action runs from a copy because it may call setOnPressed, which would replace the
    // function while it is still running.
    auto action = onPressed_;
    action();
  });
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] { refresh(false); });
  // Comes last because it settles the enabled state, the cursor and the first background together.
  setOnPressed(std::move(onPressed));
}

void IconButton::setOnPressed(std::function<void()> onPressed) {
  onPressed_ = std::move(onPressed);
  setEnabled(bool(onPressed_));
  setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // A button disabled under the pointer forgets the hover. Once enabled again, it stays untinted
  // until the next enter event, since enterEvent ignores a disabled button.
  if (!isEnabled()) hovered_ = pressed_ = false;
  refresh(false);
}

void IconButton::setSelected(bool selected) {
  selected_ = selected;
  refresh(true);
}

void IconButton::setGlyph(Glyph icon) {
  icon_ = icon;
  update();
}

QColor IconButton::glyphColor(const Theme& theme, bool enabled) {
  return enabled ? theme.colors.iconButtonGlyph : theme.colors.iconButtonGlyphDisabled;
}

QColor IconButton::backgroundColor(const Theme& theme, bool enabled, bool selected,
                                        bool pressed, bool hovered) {
  // The order sets the priority: disabled beats selected, and selected or pressed beats hovered,
  // so a selected button looks the same with the pointer over it.
  if (!enabled) return Qt::transparent;
  if (selected || pressed) return theme.colors.iconButtonSelected;
  if (hovered) return theme.colors.iconButtonHover;
  return Qt::transparent;
}

void IconButton::refresh(bool animated) {
  const QColor target = backgroundColor(ThemeController::current(), isEnabled(), selected_,
                                        pressed_, hovered_);
  background_.setTarget(target, animated);
  update();
}

QSize IconButton::sizeHint() const { return QSize(Metrics::size, Metrics::size); }

void IconButton::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  if (!isEnabled()) return;
  hovered_ = true;
  refresh(true);
}

void IconButton::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  hovered_ = false;
  pressed_ = false;
  refresh(true);
}

void IconButton::mousePressEvent(QMouseEvent* event) {
  QAbstractButton::mousePressEvent(event);
  if (!isEnabled() || event->button() != Qt::LeftButton) return;
  pressed_ = true;
  refresh(true);
}

void IconButton::mouseReleaseEvent(QMouseEvent* event) {
  pressed_ = false;
  refresh(true);
  // The base class emits clicked from here, and the action may change or even delete the button,
  // so our own state is settled first.
  QAbstractButton::mouseReleaseEvent(event);
}

void IconButton::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  // Also catches disabling that bypasses setOnPressed, such as a direct setEnabled(false) or a
  // disabled parent.
  if (event->type() == QEvent::EnabledChange && !isEnabled()) {
    hovered_ = pressed_ = false;
    refresh(false);
  }
}

void IconButton::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(background_.value());
  p.drawRoundedRect(QRectF(rect()), Metrics::radius, Metrics::radius);
  paintGlyph(p, icon_, rect(), Metrics::glyph, glyphColor(theme, isEnabled()));
}

}  // namespace app
