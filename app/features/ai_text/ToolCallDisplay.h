#pragma once

#include "widgets/AnimationController.h"

#include <QWidget>

namespace app {

// One line of status under an answer in progress ("Searching your
// recordings...", "Thinking..."), in half-transparent grey, its opacity
// pulsing between 0.4 and 1.0, 1500 ms each way, for as long as it is shown.
// UI thread only.
class ToolCallDisplay : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPulseMs = 1500;
  static constexpr qreal kLowOpacity = 0.4;
  static constexpr qreal kHighOpacity = 1.0;

  explicit ToolCallDisplay(const QString& status, QWidget* parent = nullptr);

  void setStatus(const QString& status);
  const QString& status() const { return status_; }
  qreal textOpacity() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString status_;
  AnimationController pulse_{kPulseMs};
};

}  // namespace app
