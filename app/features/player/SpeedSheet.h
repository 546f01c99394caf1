#pragma once

#include "widgets/AnimationController.h"

#include <QWidget>

#include <functional>

namespace app {

// "Playback Speed": a sheet that rises from the bottom of the window over a
// dim barrier, with a drag handle and one row per speed. A row sets its
// speed and closes the sheet; a click on the barrier closes it.
class SpeedSheet : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kSpeeds[] = {0.5, 1.0, 1.5, 2.0};

  // Opens over `context`'s window; deletes itself when closed.
  static SpeedSheet* open(QWidget* context, std::function<void(double)> onSpeed);
  // "Normal" for 1.0, else the speed with at least one decimal and "x".
  static QString labelFor(double speed);
  void close();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  SpeedSheet(QWidget* window, std::function<void(double)> onSpeed);
  void place();

  std::function<void(double)> onSpeed_;
  QWidget* panel_;
  AnimationController rise_{200};
};

}  // namespace app
