#pragma once

#include "widgets/AnimationController.h"

#include <QWidget>

namespace app {

// The answer-side bubble of three dots shown while the first piece of an
// answer is awaited: each dot grows to 1.25 times and back once per 2 s
// loop, 0.4 s after the one before; the whole fades in and out in 200 ms.
// Both run on AnimationController (the app clock). UI thread only.
class ChatThinkingDots : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kLoopMs = 2000;
  static constexpr int kFadeMs = 200;
  static constexpr qreal kDotDelay = 0.2;  // 0.4 s of the 2 s loop

  explicit ChatThinkingDots(QWidget* parent = nullptr);

  // Fades toward shown or hidden; hidden stops the loop once faded out.
  void setShown(bool shown);
  bool isShown() const { return shown_; }
  qreal opacity() const { return fade_.value(); }
  bool looping() const { return loop_.isAnimating(); }
  // The scale of dot `i` (0..2) at loop phase `t` (0..1).
  static qreal dotScale(int i, qreal t);

  QSize sizeHint() const override { return {72, 40}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool shown_ = false;
  AnimationController fade_{kFadeMs};
  AnimationController loop_{kLoopMs};
};

}  // namespace app
