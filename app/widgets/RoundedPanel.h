#pragma once

#include "theme.h"

#include <QRectF>
#include <QWidget>

class QPainter;

namespace app {

// A rounded ground with a hairline border for the content laid out inside
// it. Fill, border, radius and padding are a Theme::Panel; the colours are
// read from the current theme when it paints.
class RoundedPanel : public QWidget {
 public:
  explicit RoundedPanel(const Theme::Panel& look, QWidget* parent = nullptr);

  // The look of the small cards over a view: the dialogs' ground in a hairline.
  static constexpr Theme::Panel card(qreal radius, int padding = 0) {
    return {&Theme::Colors::modalBackground, &Theme::Colors::modalHairline, radius, padding};
  }
  // Paints a panel's ground and border into box the way the widget paints
  // itself, for a view that draws its card with more of its own painting.
  // Leaves the painter's pen and brush at the border and the fill.
  static void paint(QPainter& p, const QRectF& box, const Theme::Panel& look, const Theme::Colors& colors);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Theme::Panel look_;
};

}  // namespace app
