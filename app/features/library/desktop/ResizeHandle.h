#pragma once

#include <QWidget>

namespace app {

class SidebarResizeState;

// The strip over a side column's inner edge that resizes it: the resize
// pointer, an accent line while hovered or dragged, and the horizontal
// movement handed to the column's state.
class ResizeHandle : public QWidget {
  Q_OBJECT

 public:
  ResizeHandle(SidebarResizeState& state, const QString& objectName, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  SidebarResizeState& state_;
  double lastX_ = 0;
};

}  // namespace app
