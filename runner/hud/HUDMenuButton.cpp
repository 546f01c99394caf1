/*
 * Paints a round button that opens a freshly built menu on a click. The constructor binds popUp()
 * as the button's action, and menu_ tracks the menu for as long as it exists.
 */
#include "runner/hud/HUDMenuButton.h"

#include "runner/hud/HUDIcons.h"
#include "runner/hud/HUDStyle.h"

#include <QMenu>
#include <QPainter>

namespace runner {

HUDMenuButton::HUDMenuButton(MenuContent menuContent, QWidget* parent)
    : HUDButtonBase(parent), menuContent_(std::move(menuContent)) {
  setFixedSize(sizeHint());
  setAction([this] { popUp(); });
}

QSize HUDMenuButton::sizeHint() const { return QSizeF(HUDStyle::kMenuButtonSize, HUDStyle::kMenuButtonSize).toSize(); }

QColor HUDMenuButton::fillColor() const {
  return hoverMix(HUDStyle::white(HUDStyle::kActionFillOpacity), HUDStyle::white(HUDStyle::kActionFillHoverOpacity));
}

void HUDMenuButton::popUp() {
  // A click while a menu is still open does nothing. WA_DeleteOnClose deletes the menu after it
  // closes, which clears the QPointer and lets the next click build another.
  if (menu_) return;
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  if (menuContent_) menuContent_(*menu);
  menu_ = menu;
  // popup() returns at once, so the menu must be filled before it.
  menu->popup(mapToGlobal(QPoint(0, height())));
}

void HUDMenuButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fillColor());
  const qreal side = HUDStyle::kMenuButtonSize;
  p.drawEllipse(QRectF(0, 0, side, side));
  const qreal icon = HUDStyle::kMenuIconSize;
  HUDIcons::paint(p, HUDIcons::kChevronRight, QRectF((side - icon) / 2, (side - icon) / 2, icon, icon));
}

}  // namespace runner
