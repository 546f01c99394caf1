#pragma once

#include "widgets/AnimationController.h"

#include <QObject>
#include <QPointer>

class QGraphicsOpacityEffect;
class QWidget;

namespace app {

// The fade-in of a settings host: the content's opacity from 0 to 1 over
// 300 ms, ease-out, on the app clock; once per opening, never reversed.
class SettingsFade : public QObject {
  Q_OBJECT

 public:
  static constexpr int kDurationMs = 300;

  // Fades `content` in from now; the fade is owned by `content`.
  explicit SettingsFade(QWidget* content);
  qreal opacity() const;
  bool isRunning() const { return controller_.isAnimating(); }

 private:
  QPointer<QGraphicsOpacityEffect> effect_;
  AnimationController controller_{kDurationMs};
};

}  // namespace app
