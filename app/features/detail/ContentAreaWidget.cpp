/*
 * Keeps a widget stretched from a computed top to the bottom of its parent and watches for
 * vertical drags over everything inside it. setProps() derives the target top and either jumps
 * there or starts an animation; its ticks update top_, which relayout() turns into geometry. One
 * event filter serves both the parent's resizes and the drag tracker, whose results go to the
 * callbacks in the props.
 */
#include "features/detail/ContentAreaWidget.h"

#include "widgets/ThemeController.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace app {
qreal ContentAreaWidget::topFor(const Props& p) {
  // The collapsed band adds the inset in both layouts. With an inset of 20 and a video height of
  // 300, the top is 92 when collapsed, otherwise 320, or 300 in the desktop layout.
  if (p.playerCollapsed || p.audioRecording) return p.topInset + kCollapsedBand;
  return p.videoHeight + (p.desktopLayout ? 0 : p.topInset);
}

ContentAreaWidget::ContentAreaWidget(QWidget* parent) : QWidget(parent), move_(kMoveMs) {
  setObjectName(QStringLiteral("contentArea"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  move_.setOnTick([this] {
    // Reads targetTop_ on each tick, so a target replaced during the move takes effect without a
    // restart.
    top_ = fromTop_ + (targetTop_ - fromTop_) *
                          AnimationController::transform(AnimationController::Curve::easeOutCubic, move_.value());
    relayout();
  });
  if (parent) parent->installEventFilter(this);
  // Mouse events go to the child under the pointer, so a filter on this widget alone would miss
  // them. This one sees the events of the whole application, and eventFilter() has to sort out
  // foreign ones early.
  qApp->installEventFilter(this);
  connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

ContentAreaWidget::~ContentAreaWidget() { qApp->removeEventFilter(this); }

void ContentAreaWidget::setContent(QWidget* content) {
  if (content_ == content) return;
  // The area owns its content and deletes the old one. The QPointer turns null if the content was
  // destroyed elsewhere, so this cannot delete it twice.
  delete content_;
  content_ = content;
  if (content) layout()->addWidget(content);
}

void ContentAreaWidget::setProps(Props props) {
  // Compared before props_ is replaced; the first props never count as a change, so the area
  // appears in place.
  const bool flagsChanged = hasProps_ && (props.playerCollapsed != props_.playerCollapsed ||
                                          props.audioRecording != props_.audioRecording ||
                                          props.playerFullScreen != props_.playerFullScreen);
  props_ = std::move(props);
  hasProps_ = true;
  const qreal target = topFor(props_);
  if (flagsChanged && target != top_) {
    // Starts from the top now shown, so a change in the middle of a move turns round without a
    // jump.
    fromTop_ = top_;
    targetTop_ = target;
    move_.setValue(0);
    move_.forward();
    return;
  }
  if (move_.isAnimating()) {
    // A new height while moving: the move now ends there.
    targetTop_ = target;
    return;
  }
  top_ = targetTop_ = target;
  relayout();
}

void ContentAreaWidget::relayout() {
  QWidget* parent = parentWidget();
  if (!parent) return;
  const int y = int(std::lround(top_));
  setGeometry(0, y, parent->width(), qMax(0, parent->height() - y));
}

bool ContentAreaWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    relayout();
    return false;
  }
  auto* target = qobject_cast<QWidget*>(watched);
  // isAncestorOf() stops at window borders, so drags in a popup or dialog opened from the content
  // are not followed.
  if (!target || (target != this && !isAncestorOf(target))) {
    if (event->type() == QEvent::WindowDeactivate && watched == window() && drag_.isDragging()) {
      // Once the window is inactive the release may never arrive, so the drag ends here as
      // cancelled.
      drag_.cancel();
      if (props_.onDragCancel) props_.onDragCancel();
    }
    return false;
  }
  // Only looks: every event goes on to the content.
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // Global positions, because the events come from different children and the area itself
        // can move during a drag.
        drag_.press(static_cast<QMouseEvent*>(event)->globalPosition());
      }
      break;
    case QEvent::MouseMove:
      if (const auto dy = drag_.move(static_cast<QMouseEvent*>(event)->globalPosition()); dy && props_.onDragUpdate) {
        props_.onDragUpdate(*dy);
      }
      break;
    case QEvent::MouseButtonRelease:
      // release() runs before the callback is tested, so the tracker is told of the release even
      // when nobody listens.
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
          drag_.release() == VerticalDragTracker::Ended::drag && props_.onDragEnd) {
        props_.onDragEnd();
      }
      break;
    default: break;
  }
  return false;
}

void ContentAreaWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ThemeController::current().colors.windowBackground);
}

}  // namespace app
