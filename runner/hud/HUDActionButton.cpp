/*
 * Sizes a text button to its title once, at construction, and paints it with the hover colour
 * mixed by HUDButtonBase, whose hover fade asks for the repaints.
 */
#include "runner/hud/HUDActionButton.h"

#include "runner/hud/HUDStyle.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace runner {

namespace {
// Shared by sizeHint and paintEvent, so that the text is measured in the font it is painted in.
QFont titleFont() { return HUDStyle::font(HUDStyle::kActionFontSize, QFont::Medium); }
}  // namespace

HUDActionButton::HUDActionButton(const QString& title, QWidget* parent) : HUDButtonBase(parent) {
  // The title has to be set before sizeHint measures it.
  setText(title);
  setFixedSize(sizeHint());
}

QColor HUDActionButton::fillColor() const {
  return hoverMix(HUDStyle::white(HUDStyle::kActionFillOpacity), HUDStyle::white(HUDStyle::kActionFillHoverOpacity));
}

QSize HUDActionButton::sizeHint() const {
  const QFontMetricsF metrics(titleFont());
  // Rounding up first keeps toSize from cutting off a fraction: 40.3 becomes 41, not 40.
  return QSizeF(std::ceil(metrics.horizontalAdvance(text()) + 2 * HUDStyle::kActionPaddingX),
                std::ceil(metrics.height() + 2 * HUDStyle::kActionPaddingY))
      .toSize();
}

void HUDActionButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fillColor());
  p.drawRoundedRect(QRectF(rect()), HUDStyle::kActionRadius, HUDStyle::kActionRadius);
  p.setFont(titleFont());
  p.setPen(Qt::white);
  p.drawText(QRectF(rect()), Qt::AlignCenter, text());
}

}  // namespace runner
