#pragma once

#include "widgets/AnimationController.h"

#include <QWidget>

namespace app {

// The round sign of a 10 s skip: back near the left edge, forward near the
// right; each showing grows and fades in over 200 ms. Thread: UI.
class SkipIndicator : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSize = 64;

  explicit SkipIndicator(QWidget* parent = nullptr);

  // Shows (restarting the grow-in) or hides the sign.
  void display(bool shown, bool forward);
  bool isForward() const { return forward_; }
  qreal progress() const { return animation_.value(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AnimationController animation_{200};
  bool shown_ = false;
  bool forward_ = false;
};

}  // namespace app
