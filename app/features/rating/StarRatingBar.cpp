/*
 * Draws a row of clickable stars and keeps the chosen rating. A click goes to setRating, which
 * clamps the number, stores it, has refresh pass the filled state to each button and then emits
 * ratingChanged. A theme change repaints the buttons without touching the rating.
 */
#include "features/rating/StarRatingBar.h"

#include "features/rating/RatingMetrics.h"
#include "theme.h"
#include "widgets/ThemeController.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace app {
namespace {

using Metrics = RatingMetrics::Rating;

// One star: filled when selected, an outline when not.
class StarButton : public QAbstractButton {
 public:
  using QAbstractButton::QAbstractButton;
  void setFilled(bool filled) {
    filled_ = filled;
    update();
  }
  // The padding counts on both sides: 40 + 2 * 2 gives a square of 44 pixels.
  QSize sizeHint() const override {
    const int side = Metrics::star + 2 * Metrics::starPadding;
    return {side, side};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QColor color = ThemeController::current().colors.warning;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // The pen is centred on the path, so half its width falls outside. The tips lie at 40 / 2 - 2
    // = 18 pixels from the centre, which leaves room for the stroke.
    const qreal outer = Metrics::star / 2.0 - Metrics::outline;
    QPainterPath star;
    // Ten corners, 36 degrees apart, alternate between the outer radius of 18 and the inner one of
    // 18 * 0.45 = 8.1. Starting at -90 degrees puts the first tip at the top, since y grows
    // downwards.
    for (int i = 0; i < 10; ++i) {
      const qreal radius = i % 2 == 0 ? outer : outer * Metrics::innerRadius;
      const qreal angle = qDegreesToRadians(-90.0 + i * 36.0);
      const QPointF point(centre.x() + radius * qCos(angle), centre.y() + radius * qSin(angle));
      if (i == 0) {
        star.moveTo(point);
      } else {
        star.lineTo(point);
      }
    }
    star.closeSubpath();
    if (filled_) {
      painter.setPen(QPen(color, Metrics::outline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter.setBrush(color);
    } else {
      painter.setPen(QPen(Theme::faded(color, Metrics::emptyStarOpacity), Metrics::outline, Qt::SolidLine,
                          Qt::RoundCap, Qt::RoundJoin));
      painter.setBrush(Qt::NoBrush);
    }
    painter.drawPath(star);
  }

 private:
  bool filled_ = false;
};

}  // namespace

StarRatingBar::StarRatingBar(int rating, QWidget* parent) : QWidget(parent), rating_(qBound(0, rating, kStars)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addStretch();
  for (int star = 1; star <= kStars; ++star) {
    auto* button = new StarButton(this);
    button->setObjectName(QStringLiteral("ratingStar%1").arg(star));
    button->setAccessibleName(QStringLiteral("%1 stars").arg(star));
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(button->sizeHint());
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QAbstractButton::clicked, this, [this, star] { setRating(star); });
    row->addWidget(button);
    stars_ << button;
  }
  row->addStretch();
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] {
    for (auto* star : stars_) star->update();
  });
  // Called directly because setRating would return early: rating_ already holds the value.
  // Building the bar therefore emits no ratingChanged.
  refresh();
}

// Clamping comes before the comparison, so 7 on a bar already at 5 changes nothing and emits
// nothing. A click on the current star is ignored the same way and does not clear it.
void StarRatingBar::setRating(int rating) {
  rating = qBound(0, rating, kStars);
  if (rating == rating_) return;
  rating_ = rating;
  refresh();
  emit ratingChanged(rating_);
}

// The cast holds because the constructor puts nothing but StarButton objects into stars_. Star n
// sits at index n - 1.
void StarRatingBar::refresh() {
  for (int star = 1; star <= kStars; ++star) static_cast<StarButton*>(stars_[star - 1])->setFilled(isFilled(star));
}

}  // namespace app
