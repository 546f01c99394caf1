#pragma once

#include "widgets/AnimationController.h"
#include "widgets/Glyph.h"

#include <QColor>
#include <QWidget>

#include <functional>

namespace app {

class CustomToast;

// One toast on screen: the card at the top centre of the window, sliding
// down and fading in over 300 ms, leaving by itself at 75 % of its life
// when it has no action, and swiped away upward.
class ToastOverlay : public QWidget {
  Q_OBJECT

 public:
  enum class Phase { entering, shown, leaving, removed };

  struct Fields {
    QString message;
    Glyph icon = Glyph::checkCircle;  // already mapped by showToast()
    bool isError = false;
    QColor iconColor;
    int durationMs = 0;
    QString actionLabel;
    std::function<void()> action;  // wrapped: removes the entry, then runs the caller's
    std::function<void()> remove;  // the removal showToast() owns
  };

  ToastOverlay(QWidget* window, Fields fields);

  Phase phase() const;
  bool isMounted() const { return mounted_; }
  bool isDismissing() const { return dismissing_; }
  // The eased animation value: 1 in place and opaque, 0 one card height up and clear.
  qreal visibility() const;
  qreal slideOffset() const;
  CustomToast* card() const { return card_; }
  // The card's place when fully in.
  QRect restingGeometry() const;

  // The swipe's effect: leave upward, then be removed.
  void swipeAway();
  // Takes the entry off the window at once (the removal calls it).
  void unmount();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void place();

  Fields fields_;
  CustomToast* card_ = nullptr;
  AnimationController animation_;
  ClockTimer slideOutTimer_;
  bool mounted_ = true;
  bool dismissing_ = false;
  bool pressed_ = false;
  int pressY_ = 0;
};

}  // namespace app
