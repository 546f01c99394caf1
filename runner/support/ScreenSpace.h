#pragma once

#include <QGuiApplication>
#include <QRect>
#include <QRectF>
#include <QScreen>
#include <QString>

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

// The screen that panels place themselves on: the screen of the focused
// window, else the one under the pointer, else the primary; null without screens.
QScreen* mainScreen();

// The stored text of a frame in this space, "{{x, y}, {w, h}}", and of a
// point, "{x, y}", as the panels' saved positions hold them.
QString frameText(const QRectF& rect);
QString pointText(const QPointF& point);
// Lenient readers: the numbers in the text, in order, whatever surrounds
// them; missing ones read as 0, so a malformed text gives an empty frame.
// A text of more than kMaxFrameTextLength characters reads as nothing.
inline constexpr qsizetype kMaxFrameTextLength = 256;
QRectF frameFromText(const QString& text);
QPointF pointFromText(const QString& text);

}  // namespace runner
