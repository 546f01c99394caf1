/*
 * Holds the detail view's drag offset and its running animations, and calls the rebuild callback
 * when the screen should read them again. Drag updates first decide whether a movement toggles the
 * player and otherwise move the offset within its bounds. Grow and delete animations are kept per
 * key, each in a controller map with an ordered key list beside it, and the two must change
 * together. dispose() stops the controllers and clears the maps; the destructor calls it too.
 */
#include "features/detail/AnimationManager.h"

#include "widgets/detail_kit/HapticFeedback.h"
#include "utils/Clock.h"

#include <chrono>

namespace app {

AnimationManager::AnimationManager(std::function<void()> rebuild) : rebuild_(std::move(rebuild)) {}

AnimationManager::~AnimationManager() { dispose(); }

void AnimationManager::setDragOffset(qreal value) {
  dragOffset_ = value;
  rebuild();
}

void AnimationManager::handleVerticalDragUpdate(bool desktopLayout, bool playerFullScreen, qreal delta,
                                                qreal availableHeight, bool isPlayerCollapsed,
                                                const std::function<void(bool)>& onCollapseChanged) {
  if (desktopLayout || playerFullScreen) return;
  const qreal current = dragOffset_;
  // Offset 0 counts as the start of a new drag, so a toggle is possible again.
  if (current == 0 && delta != 0) {
    trackingCollapse_ = false;
    collapseToggled_ = false;
  }
  if (!trackingCollapse_ && !collapseToggled_ && current <= kTrackStart) {
    const bool down = delta > 0;
    const bool up = delta < 0;
    // Only the direction that would change the player's state is tracked: down when collapsed, up
    // when expanded.
    if ((down && isPlayerCollapsed) || (up && !isPlayerCollapsed)) trackingCollapse_ = true;
  }
  if (trackingCollapse_ && !collapseToggled_) {
    const qreal next = current + delta;
    const auto toggle = [&](bool collapse) {
      if (onCollapseChanged) onCollapseChanged(collapse);
      HapticFeedback::lightImpact();
      collapseToggled_ = true;
      trackingCollapse_ = false;
    };
    // With an expanded player and steps of -20 the offset goes to -20, then -40; the third step
    // gives -60, which passes -50 and collapses it. Tracking ends there, so the code below runs
    // and bounds the offset to -50.
    if (next < -kToggleDistance && !isPlayerCollapsed) {
      toggle(true);
    } else if (next > kToggleDistance && isPlayerCollapsed) {
      toggle(false);
    }
    if (trackingCollapse_) {
      setDragOffset(qBound(-kTrackingLimit, next, kTrackingLimit));
      return;
    }
  }
  // qBound needs a lower limit no greater than the upper one, and qMax ensures that when
  // availableHeight is very small or negative.
  const qreal next = qBound(kMinOffset, current + delta, qMax(kMinOffset, availableHeight));
  const qreal half = availableHeight / 2;
  // Fires only on the step that crosses the middle downwards: with a height of 600, going from 290
  // to 310 does, going on to 330 does not.
  if (current < half && next >= half) HapticFeedback::mediumImpact();
  setDragOffset(next);
}

void AnimationManager::handleVerticalDragEnd(bool preserveDragOffset) {
  trackingCollapse_ = false;
  collapseToggled_ = false;
  if (!preserveDragOffset) setDragOffset(0);
}

void AnimationManager::animateDragOffsetToZero() {
  if (dragOffset_ == 0) {
    trackingCollapse_ = false;
    collapseToggled_ = false;
    setDragOffset(0);
    return;
  }
  const qreal from = dragOffset_;
  springBack_ = std::make_unique<AnimationController>(kSpringBackMs);
  AnimationController* spring = springBack_.get();
  spring->setOnTick([this, spring, from] {
    // Scales the starting offset down: from 80, a curve value of 0.5 gives 40. easeOutBack
    // overshoots 1 before it settles, so the offset briefly changes sign.
    setDragOffset(from * (1 - AnimationController::transform(AnimationController::Curve::easeOutBack, spring->value())));
  });
  spring->setOnFinished([this](AnimationController::Status) {
    trackingCollapse_ = false;
    collapseToggled_ = false;
    dragOffset_ = 0;
  });
  spring->forward();
}

void AnimationManager::startGrowingAnimation(const QString& key) {
  auto animation = std::make_shared<AnimationController>(kGrowMs);
  growing_.insert(key, animation);
  growingKeys_.insert(key);
  growLinger_.erase(key);
  // The callbacks capture a raw pointer; a shared_ptr held by the controller's own callback would
  // keep the controller alive for good.
  AnimationController* raw = animation.get();
  raw->setOnTick([this] { rebuild(); });
  raw->setOnFinished([this, key, raw](AnimationController::Status) {
    // The key stays listed for 100 ms after the 400 ms grow, so it leaves growingKeys_ about 500
    // ms after the start.
    growLinger_[key] = Clock::current().singleShot(std::chrono::milliseconds(kGrowLingerMs), [this, key, raw] {
      // A newer grow of the same key owns the entry now.
      if (growing_.value(key).get() != raw) return;
      growingKeys_.remove(key);
      growing_.remove(key);
      rebuild();
    });
  });
  rebuild();
  raw->forward();
}

const AnimationController* AnimationManager::growingAnimation(const QString& key) const {
  return growing_.value(key).get();
}

void AnimationManager::startDeletingAnimation(const QString& key, const QVariant& extra) {
  auto animation = std::make_shared<AnimationController>(kDeleteMs);
  // The end of the animation does not remove the entry; it stays until stopDeletingAnimation or
  // dispose, so the caller must end it.
  deleting_.insert(key, animation);
  deletingKeys_.insert(key);
  deletingExtras_.insert(key, extra);
  animation->setOnTick([this] { rebuild(); });
  rebuild();
  animation->forward();
}

void AnimationManager::stopDeletingAnimation(const QString& key) {
  // take() gives a null pointer for an unknown key, so stopping one that is not being deleted only
  // rebuilds.
  if (auto animation = deleting_.take(key)) animation->stop();
  deletingKeys_.remove(key);
  deletingExtras_.remove(key);
  rebuild();
}

const AnimationController* AnimationManager::deletingAnimation(const QString& key) const {
  return deleting_.value(key).get();
}

void AnimationManager::onPlaybackChanged(bool playing) {
  // Starting again restarts the 3 s wait, and a pause drops it and rebuilds at once.
  playbackTimer_.cancel();
  if (playing) {
    playbackTimer_ = Clock::current().singleShot(std::chrono::milliseconds(kPlaybackRebuildMs), [this] { rebuild(); });
  } else {
    rebuild();
  }
}

void AnimationManager::dispose() {
  if (springBack_) springBack_->stop();
  springBack_.reset();
  for (auto& a : growing_) a->stop();
  for (auto& a : deleting_) a->stop();
  growing_.clear();
  growLinger_.clear();
  growingKeys_.clear();
  deleting_.clear();
  deletingKeys_.clear();
  deletingExtras_.clear();
  playbackTimer_.cancel();
}

}  // namespace app
