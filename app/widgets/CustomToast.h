#pragma once

#include "widgets/Glyph.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;

namespace app {

// The toast card: icon (or a caller's leading view), message and an optional
// action label in a pill. It only draws and forwards the action's tap;
// showToast() animates it in and out.
class CustomToast : public QWidget {
  Q_OBJECT

 public:
  struct Content {
    QString message;
    std::optional<Glyph> icon;
    bool isError = false;
    QColor iconColor;  // invalid: the default for isError
    QString actionLabel;
    std::function<void()> onActionPressed;
    QWidget* leading = nullptr;  // drawn instead of the icon; the card takes it
  };

  explicit CustomToast(Content content, QWidget* parent = nullptr);

  const Content& content() const { return content_; }
  // A toast that stays shown (a progress toast) changes its text in place.
  void setMessage(const QString& message);
  // The label shows only with both a label text and an action.
  bool showsActionLabel() const;
  QColor glyphColor() const;

  // The widest the card may be (shadow not counted); it hugs its content below that.
  void setMaximumCardWidth(int width);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  QRect cardRect() const;
  QMargins shadowMargins() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Layout {
    QSize card;
    QRect glyph, message, action;
  };
  Layout layoutFor(int maxCardWidth) const;
  void applyTheme();

  Content content_;
  QLabel* message_ = nullptr;
  QAbstractButton* action_ = nullptr;
  int maxCardWidth_ = QWIDGETSIZE_MAX;
};

}  // namespace app
