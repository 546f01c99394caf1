#pragma once

#include <QString>
#include <QWidget>

namespace runner {

// The clock text "MM:SS" of a panel, in digits of equal width so that it
// does not jump while it runs. Thread: main thread.
class HUDTimerDisplay : public QWidget {
 public:
  explicit HUDTimerDisplay(qreal fontSize, QWidget* parent = nullptr);

  // Whole seconds, truncated; the minutes keep counting past 59. A negative
  // or not finite time shows 00:00.
  static QString formattedTime(double elapsedSeconds);

  void setElapsedTime(double seconds);
  QString text() const { return formattedTime(elapsed_); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  qreal digitAdvance() const;

  qreal fontSize_;
  double elapsed_ = 0;
};

}  // namespace runner
