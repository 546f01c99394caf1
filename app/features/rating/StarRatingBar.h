#pragma once

#include <QList>
#include <QWidget>

class QAbstractButton;

namespace app {

// Five whole stars; clicking star n gives the rating n; 0 is none chosen.
// Buttons are named "ratingStar1" .. "ratingStar5".
class StarRatingBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kStars = 5;

  explicit StarRatingBar(int rating = kStars, QWidget* parent = nullptr);

  int rating() const { return rating_; }
  void setRating(int rating);
  // Whether star n (1-based) is drawn filled.
  bool isFilled(int star) const { return star <= rating_; }

 signals:
  void ratingChanged(int rating);

 private:
  void refresh();

  QList<QAbstractButton*> stars_;
  int rating_;
};

}  // namespace app
