#pragma once

#include "runner/hud/HUDTween.h"

#include <QAbstractButton>

#include <functional>

namespace runner {

// What the panels' painted controls share: no keyboard focus, a click runs
// the action, and a hover amount that cross-fades between 0 and 1 in 0.1 s
// when the pointer enters or leaves. Thread: main thread.
class HUDButtonBase : public QAbstractButton {
 public:
  explicit HUDButtonBase(QWidget* parent = nullptr);

  void setAction(std::function<void()> action) { action_ = std::move(action); }
  bool isHovering() const { return hovering_; }
  // 0 not hovered, 1 hovered; in between while fading.
  double hoverAmount() const { return hoverAmount_; }
  // As the pointer entering (true) or leaving (false) does.
  void setHovering(bool hovering);

 protected:
  // The colour between `normal` and `hovered` for the current hover amount.
  QColor hoverMix(const QColor& normal, const QColor& hovered) const;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  std::function<void()> action_;
  bool hovering_ = false;
  double hoverAmount_ = 0;
  HUDTween hover_;
};

}  // namespace runner
