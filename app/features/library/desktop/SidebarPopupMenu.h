#pragma once

#include "widgets/AnimationController.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace app {

// A menu card hanging below an anchor of the sidebar, on a transparent layer
// over the whole window: a click on the layer outside the card asks its
// owner to close it. It opens by scaling from the anchor side of its top
// edge (ease-out-quart) while fading in over the first 60 % of 200 ms, and
// closes by playing that backwards. It follows the anchor and hides while
// the anchor is hidden.
class SidebarPopupMenu : public QWidget {
  Q_OBJECT

 public:
  enum class Origin { topCenter, topLeft };

  struct Placement {
    int gap = 0;    // below the anchor's bottom edge
    int width = 0;
    int maxHeight = 0;  // 0: as the card needs
    Origin origin = Origin::topLeft;
  };

  // The layer takes `card`; it is shown at once and opening starts.
  SidebarPopupMenu(QWidget* anchor, QWidget* card, Placement placement);
  // Opens a menu that asks `close` on an outside click and deletes itself
  // once a close has played out; `closed` then runs (the owner forgets it).
  static SidebarPopupMenu* openBelow(QWidget* anchor, QWidget* card, Placement placement, std::function<void()> close,
                                     std::function<void(SidebarPopupMenu*)> closed);
  ~SidebarPopupMenu() override;

  void setOnOutsideClick(std::function<void()> action) { onOutsideClick_ = std::move(action); }
  // After the reverse run has ended.
  void setOnClosed(std::function<void()> action) { onClosed_ = std::move(action); }

  void open();
  void close();
  bool isClosing() const { return closing_; }
  QWidget* card() const { return card_; }
  QRect cardGeometry() const;
  qreal progress() const { return animation_.value(); }

  // The card's scale and opacity at a run's linear time t.
  static qreal scaleAt(qreal t);
  static qreal opacityAt(qreal t);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void place();
  void onTick();

  QPointer<QWidget> anchor_;
  QWidget* card_;
  Placement placement_;
  AnimationController animation_;
  QPixmap snapshot_;
  bool closing_ = false;
  std::function<void()> onOutsideClick_;
  std::function<void()> onClosed_;
};

}  // namespace app
