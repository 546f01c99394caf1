/*
 * Picks the screen for panels and turns frames and points into text and back. Both readers share
 * numbersIn(), which takes the first numbers it meets and skips braces and commas, so text from
 * frameText() and pointText() reads back to twelve significant digits.
 */
#include "runner/support/ScreenSpace.h"

#include <QCursor>
#include <QRegularExpression>
#include <QWindow>

#include <array>
#include <cmath>

namespace runner {

namespace {

// Up to N numbers of `text`, in order; 0 for the missing ones.
template <std::size_t N>
std::array<double, N> numbersIn(const QString& text) {
  std::array<double, N> values{};
  if (text.size() > kMaxFrameTextLength) return values;
  static const QRegularExpression number(QStringLiteral(R"([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)"));
  auto it = number.globalMatch(text);
  for (std::size_t i = 0; i < N && it.hasNext(); ++i) {
    const double v = it.next().captured().toDouble();
    // 1e999 matches the pattern but overflows to infinity, so it becomes 0 and no infinite
    // coordinate reaches a rectangle.
    values[i] = std::isfinite(v) ? v : 0.0;
  }
  return values;
}

// The 'g' format drops trailing zeros: 100.5 stays 100.5.
QString numberText(double v) { return QString::number(v, 'g', 12); }

}  // namespace

QScreen* mainScreen() {
  if (const QWindow* focused = QGuiApplication::focusWindow()) {
    if (QScreen* screen = focused->screen()) return screen;
  }
  if (QScreen* pointer = QGuiApplication::screenAt(QCursor::pos())) return pointer;
  return QGuiApplication::primaryScreen();
}

QString frameText(const QRectF& rect) {
  return QStringLiteral("{{%1, %2}, {%3, %4}}")
      .arg(numberText(rect.x()), numberText(rect.y()), numberText(rect.width()), numberText(rect.height()));
}

QString pointText(const QPointF& point) {
  return QStringLiteral("{%1, %2}").arg(numberText(point.x()), numberText(point.y()));
}

QRectF frameFromText(const QString& text) {
  // "{{10, 20}, {300}}" gives 10, 20, 300 and 0, a frame without height.
  const auto v = numbersIn<4>(text);
  return {v[0], v[1], v[2], v[3]};
}

QPointF pointFromText(const QString& text) {
  const auto v = numbersIn<2>(text);
  return {v[0], v[1]};
}

}  // namespace runner
