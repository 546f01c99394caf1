#pragma once

#include "runner/hud/HUDButtonBase.h"

namespace runner {

// A small text button of the prompt panels: 11 px medium white text on a
// white fill of 0.12 (0.18 hovered), rounded. Thread: main thread.
class HUDActionButton : public HUDButtonBase {
 public:
  explicit HUDActionButton(const QString& title, QWidget* parent = nullptr);

  QColor fillColor() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace runner
