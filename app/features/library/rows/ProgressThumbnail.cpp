/*
 * Stacks an upload or import thumbnail from layers: the square with its glyph, an optional
 * picture, then a veil that carries the ring and the percentage badge. The order depends on the
 * veil being raised again whenever a picture is added. The badge's font size is searched for once
 * and shared by all thumbnails, so the text does not change size as progress grows.
 */
#include "features/library/rows/ProgressThumbnail.h"

#include "features/library/LibraryMetrics.h"
#include "features/library/rows/RowProgressRing.h"
#include "theme.h"
#include "widgets/ThemeController.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QRegion>

#include <cmath>

namespace app {
namespace {

QString percentText(int percentage) { return QString::number(percentage) + QLatin1Char('%'); }

// Whether every percentage the row can show, 5 % to 99 %, fits in a circle
// of the diameter, its ink box's corners included.
bool fitsEveryPercentage(const QFont& font, qreal diameter) {
  const QFontMetricsF metrics(font);
  for (int percentage = 5; percentage <= 99; ++percentage) {
    const QRectF ink = metrics.tightBoundingRect(percentText(percentage));
    // Centred text fits a circle when its diagonal is no longer than the diameter: an ink box of
    // 12 by 9 needs 15.
    if (std::hypot(ink.width(), ink.height()) > diameter) return false;
  }
  return true;
}

}  // namespace

QFont ProgressThumbnail::badgeFont() {
  static const QFont font = [] {
    // The ring's stroke and the clearance each count twice, once per side.
    const qreal hole = LibraryMetrics::Row::progressRing - 2 * LibraryMetrics::Row::ringStroke -
                       2 * LibraryMetrics::Row::badgeClearance;
    QFont f = Theme::font(LibraryMetrics::Row::badgeMinSize, QFont::DemiBold);
    // Narrow figures buy a size where the app font has them.
    f.setStretch(QFont::Condensed);
    // Tries sizes downwards, so the first that fits is the largest. The minimum is the fallback
    // and is used without a test.
    for (int size = int(hole); size > LibraryMetrics::Row::badgeMinSize; --size) {
      f.setPixelSize(size);
      if (fitsEveryPercentage(f, hole)) return f;
    }
    f.setPixelSize(LibraryMetrics::Row::badgeMinSize);
    return f;
  }();
  return font;
}

ProgressThumbnail::ProgressThumbnail(QWidget* parent)
    : ThumbnailSquare(LibraryMetrics::Row::thumbnail, LibraryMetrics::Row::thumbnailRadius, parent) {
  setFill(LibraryMetrics::Row::faintSquare);
  veil_ = new ThumbnailSquare(LibraryMetrics::Row::thumbnail, LibraryMetrics::Row::thumbnailRadius, this);
  veil_->setFill(LibraryMetrics::Row::veil);
  ring_ = new RowProgressRing(LibraryMetrics::Row::progressRing, LibraryMetrics::Row::ringStroke,
                              lightTheme().colors.onPrimary);
  veil_->setCenter(ring_);
  // Clicks pass through the veil to what lies beneath instead of stopping at the overlay.
  veil_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProgressThumbnail::setPictureLayer(QWidget* picture) {
  // The old layer goes first, so the new picture must not be the current one. Passing null just
  // removes the layer. The QPointer makes this harmless if the old picture was already destroyed
  // elsewhere.
  delete picture_.data();
  picture_ = picture;
  if (!picture) return;
  picture->setParent(this);
  picture->setGeometry(rect());
  // Rounded like the square: the veil's corners alone would leave the picture's showing.
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), LibraryMetrics::Row::thumbnailRadius, LibraryMetrics::Row::thumbnailRadius);
  picture->setMask(QRegion(path.toFillPolygon().toPolygon()));
  picture->show();
  // A newly parented child lands on top of its siblings, which would hide the ring.
  veil_->raise();
}

void ProgressThumbnail::setProgress(std::optional<double> ringValue, std::optional<int> percentage) {
  // The two values are independent: an upload at 3 % has a ring value of 0.03 but no percentage,
  // so the ring shows progress with an empty badge.
  ring_->setValue(ringValue);
  veil_->setBadge(percentage ? percentText(*percentage) : QString(), badgeFont(),
                  [](const Theme& t) { return t.colors.onPrimary; });
}

QString ProgressThumbnail::percentageText() const { return veil_->badge(); }

void ProgressThumbnail::resizeEvent(QResizeEvent* event) {
  ThumbnailSquare::resizeEvent(event);
  veil_->setGeometry(rect());
  if (picture_) picture_->setGeometry(rect());
}

}  // namespace app
