#pragma once

#include "widgets/AnimationController.h"

#include <QWidget>

namespace app {

// The veil over the content panel while files are dragged over it: "Drop to
// import" on a card. It covers its parent, fades in and out over 150 ms and
// lets every mouse event through to the panel below.
class DropZoneOverlay : public QWidget {
  Q_OBJECT

 public:
  explicit DropZoneOverlay(QWidget* parent);

  void setDragging(bool dragging);
  bool isDragging() const { return dragging_; }
  qreal opacity() const { return fade_.value(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool dragging_ = false;
  AnimationController fade_;
};

}  // namespace app
