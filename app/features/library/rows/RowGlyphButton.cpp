/*
 * Paints one glyph in a button of fixed square size, asking the colour function for the current
 * theme's colour on each paint, so a theme change needs no more than a repaint.
 */
#include "features/library/rows/RowGlyphButton.h"

#include "widgets/ThemeController.h"

#include <QPainter>

namespace app {

RowGlyphButton::RowGlyphButton(Glyph glyph, int size, std::function<QColor(const Theme&)> color, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph), size_(size), color_(std::move(color)) {
  setFixedSize(size, size);
  setCursor(Qt::PointingHandCursor);
  // A click on the icon leaves the keyboard focus where it was.
  setFocusPolicy(Qt::NoFocus);
  connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

QSize RowGlyphButton::sizeHint() const { return {size_, size_}; }

void RowGlyphButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintGlyph(p, glyph_, QRectF(rect()), size_, color_(ThemeController::current()));
}

}  // namespace app
