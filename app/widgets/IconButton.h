#pragma once

#include "theme.h"
#include "widgets/ColorTransition.h"
#include "widgets/Glyph.h"

#include <QAbstractButton>

#include <functional>

namespace app {

// The square toolbar button of the desktop layout: a glyph on a rounded
// square that tints under the pointer. Without an action it is disabled.
class IconButton : public QAbstractButton {
  Q_OBJECT

 public:
  IconButton(Glyph icon, const QString& tooltip, std::function<void()> onPressed = {},
                  QWidget* parent = nullptr);

  void setOnPressed(std::function<void()> onPressed);
  void setSelected(bool selected);
  void setGlyph(Glyph icon);

  Glyph glyph() const { return icon_; }
  bool isSelected() const { return selected_; }
  bool isHovered() const { return hovered_; }
  bool isPressed() const { return pressed_; }

  // What the button shows for a state; the background fades between them.
  static QColor glyphColor(const Theme& theme, bool enabled);
  static QColor backgroundColor(const Theme& theme, bool enabled, bool selected, bool pressed,
                                bool hovered);
  QColor shownBackground() const { return background_.value(); }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refresh(bool animated);

  Glyph icon_;
  std::function<void()> onPressed_;
  bool selected_ = false;
  bool hovered_ = false;
  bool pressed_ = false;
  ColorTransition background_;
};

}  // namespace app
