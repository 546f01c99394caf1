#pragma once

#include "widgets/ColorTransition.h"
#include "widgets/Glyph.h"

#include <QAbstractButton>

#include <functional>

namespace app {

// A round, translucent button over the full-screen video: stronger while
// active, lighter under the pointer, with a tooltip.
class FloatingControlButton : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kSize = 36;
  static constexpr int kGlyph = 18;

  FloatingControlButton(Glyph icon, const QString& tooltip, std::function<void()> onTap, QWidget* parent = nullptr);

  void setActive(bool active);
  bool isActive() const { return active_; }
  bool isHovered() const { return hovered_; }
  // The disc's colour for a state; the shown one fades towards it.
  static QColor discColor(bool active, bool hovered);
  QColor shownDisc() const { return disc_.value(); }
  QSize sizeHint() const override { return {kSize, kSize}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  Glyph icon_;
  bool active_ = false;
  bool hovered_ = false;
  ColorTransition disc_;
};

}  // namespace app
