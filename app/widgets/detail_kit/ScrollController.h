#pragma once

#include "widgets/AnimationController.h"

#include <QObject>
#include <QPointer>
#include <QScrollBar>

#include <memory>

namespace app {

// One scroll position of the detail view: a small handle over a scroll bar.
// It is "attached" while a bar is set (and alive); moves of a detached
// controller do nothing. Animated moves run on the app clock. UI thread only.
class ScrollController : public QObject {
  Q_OBJECT

 public:
  explicit ScrollController(QObject* parent = nullptr);
  ~ScrollController() override;

  void attach(QScrollBar* bar);
  void detach();
  bool isAttached() const { return !bar_.isNull(); }
  QScrollBar* bar() const { return bar_.data(); }

  int offset() const;
  int maxExtent() const;
  void jumpTo(int offset);
  void animateTo(int offset, int durationMs, AnimationController::Curve curve);
  bool isAnimating() const { return animation_ && animation_->isAnimating(); }

 signals:
  // The position changed (by the user, a jump or a frame of an animated move).
  void moved(int offset);

 private:
  QPointer<QScrollBar> bar_;
  QMetaObject::Connection barConnection_;
  std::unique_ptr<AnimationController> animation_;
};

}  // namespace app
