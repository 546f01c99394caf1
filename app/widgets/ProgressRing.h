#pragma once

#include "utils/ClockTimer.h"

#include <QColor>
#include <QWidget>

namespace app {

// A small spinning arc: the progress sign of busy buttons and of progress
// toasts. It turns only while shown.
class ProgressRing : public QWidget {
  Q_OBJECT

 public:
  ProgressRing(int diameter, qreal stroke, QWidget* parent = nullptr);
  // The loading sign of a whole screen: the first load, a recording's page,
  // a shared page.
  static ProgressRing* forScreen(QWidget* parent);

  void setColor(const QColor& color);
  QColor color() const { return color_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void scheduleFrame();

  int diameter_;
  qreal stroke_;
  QColor color_;
  ClockTimer frame_;
};

// A white ring filled clockwise to a percentage: the leading sign of the
// cached-uploads progress toast.
class PercentRing : public QWidget {
 public:
  explicit PercentRing(QWidget* parent = nullptr);

  void setPercent(double percent);
  double percent() const { return percent_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double percent_ = 0;
};

}  // namespace app
