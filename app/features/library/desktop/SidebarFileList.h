#pragma once

#include "features/library/desktop/SidebarListPlan.h"
#include "features/library/rows/DesktopFileListItem.h"
#include "features/library/rows/DesktopPendingItemWidget.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QScrollArea>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace app {

class DesktopImportingFileRow;
class DesktopUploadingFileRow;
class ProgressRing;

// The sidebar's list: the loading, empty or list view of a SidebarListPlan.
// Rows are kept by id between plans, so a change of one item touches only
// its row. A pull beyond the top of the list asks for a refresh.
class SidebarFileList : public QScrollArea {
  Q_OBJECT

 public:
  // How the sidebar turns items into rows.
  struct RowFactory {
    std::function<DesktopPendingItemWidget::Props(const PendingItem& item, bool isLast)> pendingProps;
    std::function<DesktopFileListItem::Props(const File& file)> fileProps;
    std::function<DesktopFileListItem*(DesktopFileListItem::Props props)> makeFileRow;
  };

  SidebarFileList(RowFactory factory, QWidget* parent = nullptr);
  ~SidebarFileList() override;

  void showPlan(const SidebarListPlan& plan, bool isCompact);
  void setRefreshing(bool refreshing);

  SidebarListPlan::View shownView() const { return view_; }
  // The rows in display order.
  QList<QWidget*> rows() const { return order_; }
  DesktopFileListItem* fileRow(const QString& fileId) const { return fileRows_.value(fileId); }
  DesktopPendingItemWidget* pendingRow(const QString& id) const { return pendingRows_.value(id); }
  QWidget* emptyState() const { return empty_; }
  QString emptyTitle() const;
  QString emptyLine() const;
  bool showsLoadMore() const;
  bool showsRefreshIndicator() const;
  int pullDistance() const { return pull_; }

  // The area draws no ground of its own, in either theme.
  static void makeTransparent(QScrollArea* area);
  // Two rows' looks are the same: no update is needed.
  static bool sameFileRow(const DesktopFileListItem::Props& a, const DesktopFileListItem::Props& b);
  static bool samePendingRow(const PendingItem& a, const PendingItem& b);

 signals:
  // Every change of the scroll position: the offset and the end of the extent.
  void scrolled(double offset, double maxExtent);
  void refreshRequested();

 protected:
  void wheelEvent(QWheelEvent* event) override;

 private:
  void relayout(const QList<QWidget*>& order);
  void setView(SidebarListPlan::View view, const SidebarListPlan::EmptyState& empty);

  RowFactory factory_;
  QWidget* body_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* refreshRoom_ = nullptr;
  QWidget* loading_ = nullptr;
  QWidget* empty_ = nullptr;
  QLabel* emptyBadge_ = nullptr;
  QLabel* emptyTitle_ = nullptr;
  QLabel* emptyLine_ = nullptr;
  QWidget* loadMore_ = nullptr;
  SidebarListPlan::View view_ = SidebarListPlan::View::loading;
  SidebarListPlan::EmptyState emptyShown_;
  bool refreshing_ = false;
  bool compact_ = false;
  int pull_ = 0;

  QHash<QString, DesktopFileListItem*> fileRows_;
  QHash<QString, DesktopPendingItemWidget*> pendingRows_;
  QHash<QString, DesktopUploadingFileRow*> uploadRows_;
  QHash<QString, DesktopImportingFileRow*> importRows_;
  QList<QWidget*> order_;
};

}  // namespace app
