#pragma once

#include <QList>
#include <QWidget>

namespace app {

// The recorder's level bars: one bar per value, from the silence floor
// (-60 dBFS, a dot) to full scale (the whole height). UI thread only.
class LevelMeter : public QWidget {
  Q_OBJECT
 public:
  explicit LevelMeter(QWidget* parent = nullptr);

  void setLevels(const QList<double>& levels);
  const QList<double>& levels() const { return levels_; }
  // 0 at or below the floor, 1 at or above full scale.
  static double barFraction(double decibels);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<double> levels_;
};

}  // namespace app
