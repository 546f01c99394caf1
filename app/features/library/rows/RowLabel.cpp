/*
 * Shows a single line of text that gives way when space is short: the size hint asks for the full
 * text, the minimum allows any width, and painting fits the text to what the layout granted.
 */
#include "features/library/rows/RowLabel.h"

#include "features/library/rows/FileRowText.h"
#include "widgets/ThemeController.h"

#include <QPainter>

#include <cmath>

namespace app {

RowLabel::RowLabel(int pixelSize, QFont::Weight weight, std::function<QColor(const Theme&)> color, QWidget* parent)
    : QWidget(parent), color_(std::move(color)) {
  setFont(Theme::font(pixelSize, weight));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Clicks fall through to the widget beneath the label.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

void RowLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  // The size hint is measured from the text, so the layout has to ask for it again.
  updateGeometry();
  update();
}

void RowLabel::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

QSize RowLabel::sizeHint() const {
  // Rounded up: a width cut to whole pixels would elide the text it was measured for.
  const QFontMetricsF m(font(), const_cast<RowLabel*>(this));
  // The extra pixel is slack: an advance of 40.2 gives 42.
  return {int(std::ceil(m.horizontalAdvance(text_))) + 1, int(std::ceil(m.height()))};
}

QSize RowLabel::minimumSizeHint() const { return {0, QFontMetrics(font()).height()}; }

QString RowLabel::shown() const { return FileRowText::fitted(text_, QFontMetrics(font()), width()); }

void RowLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(color_(ThemeController::current()));
  p.setFont(font());
  p.drawText(rect(), int(alignment_), shown());
}

}  // namespace app
