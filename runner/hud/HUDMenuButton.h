#pragma once

#include "runner/hud/HUDButtonBase.h"

#include <QPointer>

#include <functional>

class QMenu;

namespace runner {

// The round menu button of the prompt panels: a chevron on a 28 × 28 disc;
// a click builds the menu with `menuContent` and opens it under the button,
// without an indicator arrow. Thread: main thread.
class HUDMenuButton : public HUDButtonBase {
 public:
  using MenuContent = std::function<void(QMenu& menu)>;

  explicit HUDMenuButton(MenuContent menuContent, QWidget* parent = nullptr);

  QColor fillColor() const;
  QSize sizeHint() const override;
  // The open menu, or null.
  QMenu* openMenu() const { return menu_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void popUp();

  MenuContent menuContent_;
  QPointer<QMenu> menu_;
};

}  // namespace runner
