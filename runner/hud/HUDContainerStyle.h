#pragma once

#include <QPainter>
#include <QRectF>

namespace runner {

// The look around a panel's card, from the inside out: the dark background
// (tint 0.3, radius 16), a 0.5 px border of HUDStyle::borderColor and a soft
// black shadow 4 px down. The card needs HUDStyle::kPanelMargin around it
// for the shadow. Thread: main thread.
struct HUDContainerStyle {
  static void paint(QPainter& painter, const QRectF& card);
};

}  // namespace runner
