#pragma once

#include "widgets/Glyph.h"

#include <QList>
#include <QVariant>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace app {

class ModalCloseDot;

// The app's dialog card, a sheet over the window: a title bar with the
// close dot and a centred title, a scrolling body and a right-aligned row of
// buttons. It closes through its DialogRoute (close dot, Cancel, or the
// caller's actions popping it with a value).
class DesktopModal : public QWidget {
  Q_OBJECT

 public:
  struct ShowOptions {
    bool barrierDismissible = true;
    std::optional<Glyph> icon;
  };

  // The card takes `content` and `actions` (left to right).
  DesktopModal(const QString& title, QWidget* content, const QList<QWidget*>& actions,
               QWidget* parent = nullptr);

  // Opens a modal over `context`'s window on a 40 % black barrier and
  // resolves to the value it was closed with (invalid: dismissed).
  static QCoro::Task<QVariant> show(QWidget* context, const QString& title, QWidget* content,
                                    const QList<QWidget*>& actions, ShowOptions options);
  static QCoro::Task<QVariant> show(QWidget* context, const QString& title, QWidget* content,
                                    const QList<QWidget*>& actions);
  // The barrier of the modal's route, for dialogs that open their own.
  static QColor barrierColor();

  void setIcon(std::optional<Glyph> icon);
  // While busy the close dot is inert.
  void setBusy(bool busy);
  bool isBusy() const { return busy_; }
  void setCardWidth(int width);
  // 0: 80 % of the window's height.
  void setMaxHeight(int maxHeight);

  QString title() const;
  QWidget* content() const { return content_; }
  ModalCloseDot* closeDot() const { return closeDot_; }
  QScrollArea* body() const { return body_; }
  QWidget* actionsRow() const { return actionsRow_; }

  // The card's height for a body of `bodyHeight` in a window of `windowHeight`.
  int cardHeight(int bodyHeight, int windowHeight) const;
  int cardWidth() const { return width_; }
  QRect cardRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  // Escape does what the close dot does.
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  int bodyContentHeight() const;
  int chromeHeight() const;

  QWidget* content_;
  QWidget* titleBar_ = nullptr;
  QLabel* title_ = nullptr;
  ModalCloseDot* closeDot_ = nullptr;
  QScrollArea* body_ = nullptr;
  QWidget* bodyInner_ = nullptr;
  QWidget* actionsRow_ = nullptr;
  std::optional<Glyph> icon_;
  bool busy_ = false;
  int width_;
  int maxHeight_ = 0;
};

}  // namespace app
