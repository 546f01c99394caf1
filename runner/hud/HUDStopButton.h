#pragma once

#include "runner/hud/HUDButtonBase.h"

namespace runner {

// The red stop control: a red disc of `size` (0.8 opaque when hovered) with a
// white rounded square of 0.32 × size. Thread: main thread.
class HUDStopButton : public HUDButtonBase {
 public:
  explicit HUDStopButton(qreal size, QWidget* parent = nullptr);

  QColor fillColor() const;
  QRectF squareRect() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal size_;
};

}  // namespace runner
