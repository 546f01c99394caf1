#pragma once

#include "features/library/rows/PendingRowLook.h"
#include "services/models/PendingItem.h"

#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QMenu;

namespace app {

class RowLabel;
class ThumbnailSquare;

// The sidebar's row of one pending item: a thumbnail that tells the state,
// the name, the status line and the duration. It acts on nothing itself:
// every action goes back to the sidebar through the callbacks.
class DesktopPendingItemWidget : public QWidget {
  Q_OBJECT

 public:
  struct Props {
    PendingItem item;
    bool isLast = false;  // no bottom divider
    std::function<void()> onRetry;  // "Retry Upload"
    std::function<void()> onDelete;  // "Delete"
    std::function<void()> onTap;  // a click on a failed row or on its retry icon
  };

  explicit DesktopPendingItemWidget(Props props, QWidget* parent = nullptr);

  // A rebuild; only the hover flag stays.
  void setProps(Props props);
  const Props& props() const { return props_; }

  PendingRowLook look() const { return PendingRowLook::of(props_.item); }
  QString statusText() const { return props_.item.statusMessage(); }
  bool isHovered() const { return hovered_; }
  // The list that draws this row tells it where the pointer is.
  void setHovered(bool hovered);
  // The menu's entries in order.
  static QStringList menuEntries(const PendingItem& item);
  // Shown only when the item can be retried.
  QAbstractButton* retryIcon() const { return retryIcon_; }
  ThumbnailSquare* thumbnail() const { return thumbnail_; }
  QString durationText() const { return look().durationText; }
  // Built afresh each time; the caller owns it.
  QMenu* buildContextMenu();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void refresh();
  void refreshThumbnail(const PendingRowLook& look);

  Props props_;
  bool hovered_ = false;
  ThumbnailSquare* thumbnail_ = nullptr;
  std::optional<PendingRowLook::Thumbnail> shownThumbnail_;
  RowLabel* name_ = nullptr;
  QAbstractButton* retryIcon_ = nullptr;
  RowLabel* status_ = nullptr;
  RowLabel* duration_ = nullptr;
};

}  // namespace app
