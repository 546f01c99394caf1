#pragma once

#include "widgets/detail_kit/PillAction.h"

#include <QAbstractButton>

namespace app {

class ProgressRing;

// One action of a floating pill: its glyph at its own opacity, or a spinner
// while loading (which ignores taps).
class PillActionButton : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kSize = 36;
  static constexpr int kGlyph = 18;

  explicit PillActionButton(QWidget* parent = nullptr);

  void setAction(PillAction action);
  const PillAction& action() const { return action_; }
  // Glyph buttons of the pill that are not actions (the search toggle).
  void setGlyph(Glyph glyph);
  QSize sizeHint() const override { return {kSize, kSize}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PillAction action_;
  ProgressRing* ring_;
};

}  // namespace app
