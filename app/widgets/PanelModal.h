#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;

namespace app {

class ModalCloseDot;

// The titled panel for secondary content on the desktop: a card centred in
// the window with the close dot and a centred title over content that
// scrolls when it is taller than the space left.
class PanelModal : public QWidget {
  Q_OBJECT

 public:
  // The modal takes `child`.
  PanelModal(const QString& title, QWidget* child, std::function<void()> onClose, QWidget* parent = nullptr);

  // The card for a window: 35 % of its width kept within 380..480, then 340..420;
  // as high as the content needs, at least 260, at most 80 % of the window.
  static int cardWidth(qreal windowWidth);
  static int cardHeight(int contentHeight, int windowHeight);

  QString title() const;
  QWidget* child() const { return child_; }
  ModalCloseDot* closeDot() const { return closeDot_; }
  QRect cardRect() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QSize windowSize() const;

  QWidget* child_;
  std::function<void()> onClose_;
  QLabel* title_ = nullptr;
  ModalCloseDot* closeDot_ = nullptr;
  QScrollArea* body_ = nullptr;
};

}  // namespace app
