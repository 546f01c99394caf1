/*
 * Paints a rounded square in layers: the fill, then the image or else the glyph, then the badge
 * text, with an optional child widget on top. The setters store their part and repaint; colours
 * are kept as functions and resolved against the current theme at paint time.
 */
#include "features/library/rows/ThumbnailSquare.h"

#include "theme.h"
#include "widgets/ThemeController.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace app {

ThumbnailSquare::ThumbnailSquare(int size, qreal radius, QWidget* parent) : QWidget(parent), radius_(radius) {
  setFixedSize(size, size);
  connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

void ThumbnailSquare::setFill(ColorOf fill) {
  fill_ = std::move(fill);
  update();
}

void ThumbnailSquare::setGlyph(std::optional<Glyph> glyph, int glyphSize, ColorOf color) {
  glyph_ = glyph;
  glyphSize_ = glyphSize;
  glyphColor_ = std::move(color);
  update();
}

void ThumbnailSquare::setImage(const QImage& image) {
  image_ = image;
  update();
}

void ThumbnailSquare::setCenter(QWidget* child) {
  // Setting the same child again must stop here, or the next line would delete the widget being
  // set.
  if (center_ == child) return;
  delete center_.data();
  center_ = child;
  if (child) {
    // Reparenting hides a widget, hence the show() after it is placed.
    child->setParent(this);
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeCenter();
    child->show();
  }
}

void ThumbnailSquare::setBadge(const QString& text, const QFont& font, ColorOf color) {
  badge_ = text;
  badgeFont_ = font;
  badgeColor_ = std::move(color);
  update();
}

void ThumbnailSquare::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeCenter();
}

void ThumbnailSquare::placeCenter() {
  if (!center_) return;
  // A child without a valid size hint keeps the size it already has.
  const QSize s = center_->sizeHint().isValid() ? center_->sizeHint() : center_->size();
  center_->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
}

void ThumbnailSquare::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), radius_, radius_);
  // The clip rounds everything painted here, but not the child, which paints itself.
  p.setClipPath(clip);
  if (fill_) p.fillRect(rect(), fill_(theme));
  if (!image_.isNull()) {
    // Cover: scale to fill, crop the middle.
    const QSize scaled = image_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    // An 80 by 40 image in a square of 40 stays 80 wide and starts at x = -20, losing 20 pixels on
    // each side.
    const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    p.drawImage(target, image_);
  } else if (glyph_ && glyphColor_) {
    paintGlyph(p, *glyph_, QRectF(rect()), glyphSize_, glyphColor_(theme));
  }
  if (!badge_.isEmpty() && badgeColor_) {
    p.setPen(badgeColor_(theme));
    p.setFont(badgeFont_);
    // The line box's descent would lift the digits above the middle.
    const QRectF ink = QFontMetricsF(badgeFont_).tightBoundingRect(badge_);
    // The text is drawn from its baseline origin, and the ink box is measured from that same
    // origin, so subtracting its centre puts the ink in the middle.
    p.drawText(QRectF(rect()).center() - ink.center(), badge_);
  }
}

}  // namespace app
