#pragma once

#include "runner/hud/HUDButtonBase.h"

namespace runner {

// The round close or minimise control of a panel: a white disc of `size`
// (0.2 opaque, 0.3 hovered) with an "x" or a bar half as wide. Thread: main thread.
class HUDControlButton : public HUDButtonBase {
 public:
  enum class ButtonType { close, minimize };

  HUDControlButton(ButtonType type, qreal size, QWidget* parent = nullptr);

  ButtonType type() const { return type_; }
  QColor fillColor() const;
  // Where the icon is drawn, in the control's coordinates.
  QRectF iconRect() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ButtonType type_;
  qreal size_;
};

}  // namespace runner
