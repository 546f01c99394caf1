#include "features/settings/widgets/SettingsFade.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

namespace app {

SettingsFade::SettingsFade(QWidget* content) : QObject(content), effect_(new QGraphicsOpacityEffect(content)) {
  effect_->setOpacity(0);
  content->setGraphicsEffect(effect_);
  controller_.setOnTick([this] {
    if (effect_) effect_->setOpacity(opacity());
  });
  // A finished fade takes the effect away: an opaque widget draws faster without it.
  controller_.setOnFinished([this](AnimationController::Status) {
    if (effect_) effect_->setEnabled(false);
  });
  controller_.forward();
}

qreal SettingsFade::opacity() const {
  return AnimationController::transform(AnimationController::Curve::easeOut, controller_.value());
}

}  // namespace app
