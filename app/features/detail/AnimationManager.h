#pragma once

#include "features/detail/OrderedKeys.h"
#include "utils/ClockTimer.h"
#include "widgets/AnimationController.h"

#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>

namespace app {

// The detail view's moving state: the vertical drag that collapses or
// expands the player with its offset and spring back, the grow-in of a new
// template chip, the delete animation of a result, and the playback timer.
// Every animation runs on AnimationController (the app clock). The rebuild
// callback is how the screen learns of a change. UI thread only.
class AnimationManager {
 public:
  static constexpr qreal kTrackStart = 10;       // a drag starting within this offset may toggle
  static constexpr qreal kToggleDistance = 50;
  static constexpr qreal kTrackingLimit = 75;
  static constexpr qreal kMinOffset = -50;
  static constexpr int kSpringBackMs = 300;
  static constexpr int kGrowMs = 400;
  static constexpr int kGrowLingerMs = 100;
  static constexpr int kDeleteMs = 200;
  static constexpr int kPlaybackRebuildMs = 3000;

  explicit AnimationManager(std::function<void()> rebuild);
  ~AnimationManager();
  AnimationManager(const AnimationManager&) = delete;
  AnimationManager& operator=(const AnimationManager&) = delete;

  qreal dragOffset() const { return dragOffset_; }
  void setDragOffset(qreal value);
  bool isTrackingCollapse() const { return trackingCollapse_; }
  bool collapseToggled() const { return collapseToggled_; }

  void handleVerticalDragUpdate(bool desktopLayout, bool playerFullScreen, qreal delta, qreal availableHeight,
                                bool isPlayerCollapsed, const std::function<void(bool collapse)>& onCollapseChanged);
  void handleVerticalDragEnd(bool preserveDragOffset = false);
  void animateDragOffsetToZero();
  bool isSpringingBack() const { return springBack_ && springBack_->isAnimating(); }

  void startGrowingAnimation(const QString& key);
  const OrderedKeys& growingKeys() const { return growingKeys_; }
  // The grow progress (0 to 1) of a growing key; nullptr when it does not grow.
  const AnimationController* growingAnimation(const QString& key) const;

  void startDeletingAnimation(const QString& key, const QVariant& extra);
  void stopDeletingAnimation(const QString& key);
  const OrderedKeys& deletingKeys() const { return deletingKeys_; }
  QVariant deletingExtra(const QString& key) const { return deletingExtras_.value(key); }
  const AnimationController* deletingAnimation(const QString& key) const;

  void onPlaybackChanged(bool playing);
  bool hasPlaybackTimer() const { return playbackTimer_.isActive(); }

  void dispose();

 private:
  void rebuild() const {
    if (rebuild_) rebuild_();
  }

  std::function<void()> rebuild_;
  qreal dragOffset_ = 0;
  bool trackingCollapse_ = false;
  bool collapseToggled_ = false;
  std::unique_ptr<AnimationController> springBack_;

  OrderedKeys growingKeys_;
  QMap<QString, std::shared_ptr<AnimationController>> growing_;
  std::map<QString, ClockTimer> growLinger_;
  OrderedKeys deletingKeys_;
  QMap<QString, QVariant> deletingExtras_;
  QMap<QString, std::shared_ptr<AnimationController>> deleting_;
  ClockTimer playbackTimer_;
};

}  // namespace app
