#include "features/library/rows/ProgressThumbnail.h"

#include "features/library/rows/RowProgressRing.h"
#include "features/library/rows/RowStyle.h"
#include "widgets/ThemeController.h"

#include <QPainterPath>
#include <QRegion>

namespace app {

ProgressThumbnail::ProgressThumbnail(QWidget* parent)
    : ThumbnailSquare(RowStyle::thumbnail, RowStyle::thumbnailRadius, parent) {
  setFill(RowStyle::faintSquare);
  veil_ = new ThumbnailSquare(RowStyle::thumbnail, RowStyle::thumbnailRadius, this);
  veil_->setFill(RowStyle::veil);
  ring_ = new RowProgressRing(RowStyle::progressRing, RowStyle::ringStroke, lightTheme().colors.onPrimary);
  veil_->setCenter(ring_);
  veil_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProgressThumbnail::setPictureLayer(QWidget* picture) {
  delete picture_.data();
  picture_ = picture;
  if (!picture) return;
  picture->setParent(this);
  picture->setGeometry(rect());
  // Rounded like the square: the veil's corners alone would leave the picture's showing.
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), RowStyle::thumbnailRadius, RowStyle::thumbnailRadius);
  picture->setMask(QRegion(path.toFillPolygon().toPolygon()));
  picture->show();
  veil_->raise();
}

void ProgressThumbnail::setProgress(std::optional<double> ringValue, std::optional<int> percentage) {
  ring_->setValue(ringValue);
  veil_->setBadge(percentage ? QString::number(*percentage) + QLatin1Char('%') : QString(), RowStyle::badgeSize,
                  [](const Theme& t) { return t.colors.onPrimary; });
}

QString ProgressThumbnail::percentageText() const { return veil_->badge(); }

void ProgressThumbnail::resizeEvent(QResizeEvent* event) {
  ThumbnailSquare::resizeEvent(event);
  veil_->setGeometry(rect());
  if (picture_) picture_->setGeometry(rect());
}

}  // namespace app
