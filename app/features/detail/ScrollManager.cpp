/*
 * Ties the detail view's five scroll positions together through the controllers' moved signals. A
 * move of either chip bar is copied to the other, and a move of the transcript or chapters page
 * gives the header another chance to be measured. The measured height then feeds the threshold at
 * which handleScrollNotification raises the sticky flag. Scrolling to the newest chip runs on
 * timers, one chain per bar, which dispose cancels before it cuts the signals and detaches the
 * controllers.
 */
#include "features/detail/ScrollManager.h"

#include "utils/Clock.h"
#include "utils/Logger.h"

#include <chrono>
#include <cstdlib>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("ScrollManager"));
  return instance;
}

// The waits add up, because an attempt starts when the one before it has fired: 50, 200 and 500 ms
// after the request.
constexpr int kAttemptDelaysMs[] = {50, 150, 300};

}  // namespace

ScrollManager::ScrollManager(QObject* parent) : QObject(parent) {
  connect(&chipBarScrollController, &ScrollController::moved, this,
          [this] { follow(chipBarScrollController, stickyChipBarScrollController); });
  connect(&stickyChipBarScrollController, &ScrollController::moved, this,
          [this] { follow(stickyChipBarScrollController, chipBarScrollController); });
  connect(&transcriptScrollController, &ScrollController::moved, this, &ScrollManager::measureHeader);
  connect(&chaptersScrollController, &ScrollController::moved, this, &ScrollManager::measureHeader);
}

ScrollManager::~ScrollManager() = default;

void ScrollManager::setMetaHeader(QWidget* header) {
  metaHeader_ = header;
  if (header) header->setObjectName(QStringLiteral("meta_key"));
}

// The first positive height is kept for good. Before layout the height can be 0, so the default
// stays in use and a later move tries again.
void ScrollManager::measureHeader() {
  if (measured_ || !metaHeader_) return;
  const int height = metaHeader_->height();
  if (height <= 0) return;
  metaHeight_ = height;
  measured_ = true;
}

void ScrollManager::follow(ScrollController& leader, ScrollController& follower) {
  if (!leader.isAttached() || !follower.isAttached()) return;
  // Within a point the bars count as alike, so the follower's own move does not echo back.
  if (std::abs(leader.offset() - follower.offset()) > 1) follower.jumpTo(leader.offset());
}

void ScrollManager::scrollToTop(int pageIndex) {
  ScrollController* controller = nullptr;
  switch (pageIndex) {
    case 0: controller = &transcriptScrollController; break;
    case 1: controller = &chaptersScrollController; break;
    case 3: controller = &templateScrollController; break;
    default: return;
  }
  if (controller->isAttached()) controller->animateTo(0, kScrollToTopMs, AnimationController::Curve::easeOutCubic);
}

void ScrollManager::scrollToLatestChip() {
  tryLatestChip(0, 0);
  tryLatestChip(1, 0);
}

// The attempt indexes kAttemptDelaysMs, so it must stay within 0 to 2. With 80 left to scroll the
// bar animates and the chain ends; with 20 left it waits and looks again, as the new chip may not
// have widened the bar yet; with 5 or less it stops.
void ScrollManager::tryLatestChip(int bar, int attempt) {
  ScrollController* controller = bar == 0 ? &chipBarScrollController : &stickyChipBarScrollController;
  if (!controller->isAttached()) return;
  chipTimers_[bar] = Clock::current().singleShot(std::chrono::milliseconds(kAttemptDelaysMs[attempt]), [this, bar, controller, attempt] {
    if (!controller->isAttached()) return;
    const int remaining = controller->maxExtent() - controller->offset();
    if (remaining > kCloseEnough) {
      controller->animateTo(controller->maxExtent(), kLatestChipMs, AnimationController::Curve::easeOutCubic);
    } else if (attempt < 2 && remaining > kNotWorthRetrying) {
      tryLatestChip(bar, attempt + 1);
    }
  });
}

void ScrollManager::updateForTabChange() {
  resetScrollState();
  measureHeader();
}

bool ScrollManager::handleScrollNotification(const ScrollNotification& notification) {
  if (notification.axis != Qt::Vertical) return false;
  if (notification.kind == ScrollNotification::Kind::update) {
    // Until the header is measured the flag rises above 140 + 56 = 196.
    sticky.setValue(notification.offset > metaHeight_ + kStickyMargin);
  }
  return false;
}

void ScrollManager::dispose() {
  logger().fine(QStringLiteral("Cleaning up ScrollManager resources"));
  // Pending attempts hold raw controller pointers and this, so they go first.
  for (ClockTimer& t : chipTimers_) t.cancel();
  disconnect(&chipBarScrollController, nullptr, this, nullptr);
  disconnect(&stickyChipBarScrollController, nullptr, this, nullptr);
  disconnect(&transcriptScrollController, nullptr, this, nullptr);
  disconnect(&chaptersScrollController, nullptr, this, nullptr);
  for (ScrollController* c : {&transcriptScrollController, &chaptersScrollController, &chipBarScrollController,
                              &stickyChipBarScrollController, &templateScrollController}) {
    c->detach();
  }
}

}  // namespace app
