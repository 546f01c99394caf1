/*
 * Places one toast card at the top of a window and runs its life from slide-in to removal. One
 * animation value drives both position and opacity: each tick calls place(), which reads
 * visibility() and slideOffset(). A toast without an action slides out on a timer, and a swipe
 * reverses the same animation early. mounted_ and dismissing_ keep late timer and animation
 * callbacks from acting twice; unmount() ends it all.
 */
#include "widgets/ToastOverlay.h"

#include "theme.h"
#include "utils/Clock.h"
#include "utils/Logger.h"
#include "widgets/CustomToast.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMenuBar>
#include <QMouseEvent>

#include <chrono>
#include <cmath>

namespace app {
namespace {

using Metrics = Theme::Toast;
const Logger& log() {
  static const Logger logger(QStringLiteral("CustomToast"));
  return logger;
}

}  // namespace

ToastOverlay::ToastOverlay(QWidget* window, Fields fields)
    : QWidget(window), fields_(std::move(fields)), animation_(Metrics::slideMs) {
  setObjectName(QStringLiteral("toast-") + fields_.message);
  setAttribute(Qt::WA_TranslucentBackground);
  log().fine(QStringLiteral("🎨 Building toast overlay"));

  CustomToast::Content content;
  content.message = fields_.message;
  content.icon = fields_.icon;
  content.isError = fields_.isError;
  content.iconColor = fields_.iconColor;
  content.actionLabel = fields_.actionLabel;
  content.onActionPressed = fields_.action;
  card_ = new CustomToast(std::move(content), this);

  auto* opacity = new QGraphicsOpacityEffect(this);
  // Starts fully clear so the card does not flash at full strength before it has slid in.
  opacity->setOpacity(0);
  setGraphicsEffect(opacity);

  animation_.setOnTick([this] { place(); });
  animation_.setOnFinished([this](AnimationController::Status status) {
    // Only swipeAway() sets dismissing_, so the end of a timed slide-out leaves the toast
    // invisible but still mounted, and it goes when unmount() is called.
    if (status == AnimationController::Status::dismissed && dismissing_ && mounted_) {
      fields_.remove();
    }
  });
  window->installEventFilter(this);
  // Placed before show() so that it first appears at the start of its slide.
  place();
  show();
  raise();

  animation_.forward();
  if (!fields_.action) {
    // With slideOutAt at 0.75, a 4000 ms toast starts to leave after 3000 ms. A toast with an
    // action gets no timer and does not slide out by itself.
    const auto at = std::chrono::milliseconds(std::lround(fields_.durationMs * Metrics::slideOutAt));
    slideOutTimer_ = Clock::current().singleShot(at, [this] {
      if (mounted_ && !dismissing_) animation_.reverse();
    });
  }
}

ToastOverlay::Phase ToastOverlay::phase() const {
  if (!mounted_) return Phase::removed;
  switch (animation_.status()) {
    case AnimationController::Status::forward: return Phase::entering;
    case AnimationController::Status::completed: return Phase::shown;
    case AnimationController::Status::reverse:
    case AnimationController::Status::dismissed: return Phase::leaving;
  }
  return Phase::leaving;
}

qreal ToastOverlay::visibility() const {
  const bool leaving = animation_.status() == AnimationController::Status::reverse ||
                       animation_.status() == AnimationController::Status::dismissed;
  return AnimationController::transform(
      leaving ? AnimationController::Curve::easeIn : AnimationController::Curve::easeOut,
      animation_.value());
}

qreal ToastOverlay::slideOffset() const {
  // For a card 80 high, visibility 0.25 gives (0.25 - 1) * 80 = -60, so it sits 60 above its
  // resting place; at 1 the offset is 0.
  return (visibility() - 1.0) * card_->cardRect().height();
}

QRect ToastOverlay::restingGeometry() const {
  QWidget* window = parentWidget();
  const int windowWidth = window->width();
  const int room = qMin(int(windowWidth * Metrics::maxWidthFraction), windowWidth - 2 * Metrics::outerX);
  // The width limit is set before sizeHint() is read, so the size is worked out for the present
  // window width.
  card_->setMaximumCardWidth(room);
  const QSize size = card_->sizeHint();
  const QMargins shadow = card_->shadowMargins();
  // Below the menu bar, which the window's layout holds at the very top.
  int barsBottom = window->contentsRect().top();
  for (const QMenuBar* bar : window->findChildren<QMenuBar*>()) {
    // A menu bar may sit inside another child, so its bottom edge is mapped into the window's
    // coordinates before comparing.
    if (bar->isVisibleTo(window)) barsBottom = qMax(barsBottom, bar->mapTo(window, QPoint(0, bar->height())).y());
  }
  // The overlay's size includes the shadow, so its top is pulled up by the shadow margin and the
  // gap below the bars is measured to the card itself.
  const int top = barsBottom + Metrics::outerY - shadow.top();
  return QRect((windowWidth - size.width()) / 2, top, size.width(), size.height());
}

void ToastOverlay::place() {
  if (!parentWidget()) return;
  const QRect rest = restingGeometry();
  setGeometry(rest.translated(0, int(std::lround(slideOffset()))));
  card_->setGeometry(rect());
  if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect())) {
    effect->setOpacity(visibility());
  }
}

void ToastOverlay::swipeAway() {
  if (!mounted_ || dismissing_) return;
  // Set before reverse() so the finished callback knows this is a swipe and removes the toast.
  dismissing_ = true;
  animation_.reverse();
}

void ToastOverlay::unmount() {
  if (!mounted_) return;
  // Cleared first, so a repeated call returns at once and a callback still to come does nothing.
  mounted_ = false;
  animation_.stop();
  slideOutTimer_.cancel();
  if (parentWidget()) parentWidget()->removeEventFilter(this);
  hide();
  // Deletion waits for the event loop because unmount() can be reached from this object's own
  // animation callback or mouse handler.
  deleteLater();
}

bool ToastOverlay::eventFilter(QObject* watched, QEvent* event) {
  // place() computes everything afresh, so a resize in the middle of a slide keeps the progress
  // made.
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}

void ToastOverlay::mousePressEvent(QMouseEvent* event) {
  pressed_ = true;
  pressY_ = int(event->position().y());
  event->accept();
}

void ToastOverlay::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) return;
  const qreal upward = pressY_ - event->position().y();
  if (upward > Metrics::swipeDismissFraction * card_->cardRect().height()) {
    // Ends the press, so letting go after a swipe is not also taken as a tap.
    pressed_ = false;
    swipeAway();
  }
}

void ToastOverlay::mouseReleaseEvent(QMouseEvent* event) {
  const bool tapped = pressed_ && rect().contains(event->position().toPoint());
  pressed_ = false;
  if (tapped && fields_.action && mounted_) {
    // The action removes this toast, so a copy is run rather than the member it belongs to.
    auto action = fields_.action;
    action();
  }
}

}  // namespace app
