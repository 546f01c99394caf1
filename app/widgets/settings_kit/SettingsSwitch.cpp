/*
 * Draws a checkable button as a switch, reading the theme and the checked and enabled states
 * afresh at each paint, while QAbstractButton handles the clicks and toggling.
 */
#include "widgets/settings_kit/SettingsSwitch.h"

#include "widgets/ThemeController.h"

#include <QPainter>

namespace app {

SettingsSwitch::SettingsSwitch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
  setFocusPolicy(Qt::TabFocus);
  connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

void SettingsSwitch::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(isEnabled() ? 1.0 : 0.4);
  // At 40 by 24 the track is 38 by 20 from (1, 2), so its radius is 10 and the knob 16 wide, its
  // left edge at 3 when off and 21 when on.
  const QRectF track = QRectF(rect()).adjusted(1, 2, -1, -2);
  const QColor off = Theme::faded(theme.colors.text, theme.isDark() ? 0.3 : 0.18);
  p.setPen(Qt::NoPen);
  p.setBrush(isChecked() ? theme.colors.primary : off);
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  const qreal knob = track.height() - 4;
  const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

}  // namespace app
