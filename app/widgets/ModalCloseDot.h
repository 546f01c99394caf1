#pragma once

#include "widgets/ColorTransition.h"

#include <QAbstractButton>

namespace app {

// The round close control at the left of a dialog's title bar: grey at rest,
// red with a cross under the pointer. An inert dot (its dialog is busy)
// stays grey and ignores clicks.
class ModalCloseDot : public QAbstractButton {
  Q_OBJECT

 public:
  explicit ModalCloseDot(QWidget* parent = nullptr);

  void setInert(bool inert);
  bool isInert() const { return inert_; }
  bool isHovered() const { return hovered_; }

  // What the dot shows for its state.
  bool showsCross() const { return hovered_ && !inert_; }
  // The cross is always drawn (a dot alone does not read as a close), dimmed until hovered.
  bool drawsCross() const { return !inert_; }
  QColor targetColor() const;
  QColor shownColor() const { return color_.value(); }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void nextCheckState() override {}

 private:
  void refresh(bool animated);

  bool inert_ = false;
  bool hovered_ = false;
  ColorTransition color_;
};

}  // namespace app
