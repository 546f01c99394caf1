/*
 * Turns mouse input on a narrow strip into enter, leave and drag calls on a resize state owned
 * elsewhere, which also decides whether the line shows; the strip itself remembers only the last
 * pointer position.
 */
#include "features/library/desktop/ResizeHandle.h"

#include "features/library/LibraryMetrics.h"
#include "features/library/desktop/SidebarResizeState.h"
#include "theme.h"
#include "widgets/ThemeController.h"

#include <QMouseEvent>
#include <QPainter>

namespace app {

using M = LibraryMetrics::LibraryLayout;

ResizeHandle::ResizeHandle(SidebarResizeState& state, const QString& objectName, QWidget* parent)
    : QWidget(parent), state_(state) {
  setObjectName(objectName);
  setCursor(Qt::SizeHorCursor);
  setAttribute(Qt::WA_Hover);
}

void ResizeHandle::paintEvent(QPaintEvent*) {
  if (!state_.showsHandleLine()) return;
  QPainter p(this);
  const int x = (width() - M::handleLineWidth) / 2;
  p.fillRect(QRect(x, 0, M::handleLineWidth, height()), ThemeController::current().colors.primary);
}

void ResizeHandle::enterEvent(QEnterEvent*) { state_.handleEntered(); }

void ResizeHandle::leaveEvent(QEvent*) { state_.handleLeft(); }

void ResizeHandle::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Global coordinates, because the handle can move with the sidebar's edge during the drag and
  // local ones would shift under the pointer.
  lastX_ = event->globalPosition().x();
  state_.dragStarted();
}

void ResizeHandle::mouseMoveEvent(QMouseEvent* event) {
  if (!state_.isDraggingHandle()) return;
  const double x = event->globalPosition().x();
  // The step since the last event, not since the press: positions 500, 512, 509 give 12, then -3.
  const double dx = x - lastX_;
  lastX_ = x;
  state_.dragMoved(dx);
}

void ResizeHandle::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) state_.dragEnded();
}

}  // namespace app
