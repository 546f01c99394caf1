#pragma once

#include "widgets/ColorTransition.h"
#include "widgets/Glyph.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace app {

// One entry of a sidebar menu: an optional glyph and a label, highlighted
// under the pointer. The first entry rounds its top corners, the last its
// bottom ones. A disabled entry is faint, shows the forbidden cursor and
// ignores clicks.
class SidebarMenuEntry : public QWidget {
  Q_OBJECT

 public:
  struct Look {
    std::optional<Glyph> icon;
    bool isFirst = false;
    bool isLast = false;
    bool isAccent = false;  // label in the accent colour
    bool showsCheck = false;  // a check mark at the right end
  };

  SidebarMenuEntry(const QString& label, Look look, QWidget* parent = nullptr);

  void setOnClick(std::function<void()> action) { onClick_ = std::move(action); }
  void setDisabled(bool disabled);
  bool isDisabled() const { return disabled_; }
  void setLook(Look look);
  const Look& look() const { return look_; }
  QString label() const { return label_; }
  void setLabel(const QString& label);
  bool isHovered() const { return hovered_; }
  // The opacities the entry draws with.
  static qreal glyphOpacity(bool disabled);
  static qreal labelOpacity(bool disabled);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // Where the label goes; subclasses put an editor there.
  QRect labelRect() const;
  // False while a subclass draws its own label (an editor shows).
  virtual bool drawsLabel() const { return true; }

 private:
  void refresh(bool animated);

  QString label_;
  Look look_;
  bool disabled_ = false;
  bool hovered_ = false;
  std::function<void()> onClick_;
  ColorTransition highlight_;
};

}  // namespace app
