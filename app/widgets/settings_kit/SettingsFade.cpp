#include "widgets/settings_kit/SettingsFade.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QWidget>

namespace app {

SettingsFade::SettingsFade(QWidget* content) : QObject(content), effect_(new QGraphicsOpacityEffect(content)) {
  effect_->setOpacity(0);
  content->setGraphicsEffect(effect_);
  controller_.setOnTick([this] {
    if (effect_) effect_->setOpacity(opacity());
  });
  // A finished fade takes the effect away (an opaque widget draws faster
  // without it) and draws the content once more whole: what the effect
  // cached of scrolled children is not repainted otherwise.
  QPointer<QWidget> target(content);
  controller_.setOnFinished([this, target](AnimationController::Status) {
    if (!target) return;
    if (target->graphicsEffect() == effect_) target->setGraphicsEffect(nullptr);
    target->update();
  });
  controller_.forward();
}

qreal SettingsFade::opacity() const {
  return AnimationController::transform(AnimationController::Curve::easeOut, controller_.value());
}

}  // namespace app
