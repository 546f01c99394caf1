#pragma once

#include <QGuiApplication>
#include <QRect>
#include <QRectF>
#include <QScreen>

namespace runner {

// The window-control channel's geometry, both ways: points (Qt's
// device-independent pixels), the origin at the bottom-left corner of the
// primary screen, y growing upwards; a rectangle's (x, y) is its bottom-left
// corner. Qt's own rectangles have their origin at the top left, y downwards.
// The flip is its own inverse. Thread: main thread.
inline double primaryScreenBottom() {
  const QScreen* primary = QGuiApplication::primaryScreen();
  return primary ? primary->geometry().y() + primary->geometry().height() : 0.0;
}

inline QRectF toScreenSpace(const QRectF& qtRect) {
  return {qtRect.x(), primaryScreenBottom() - (qtRect.y() + qtRect.height()), qtRect.width(), qtRect.height()};
}

inline QRectF fromScreenSpace(const QRectF& rect) { return toScreenSpace(rect); }

}  // namespace runner
