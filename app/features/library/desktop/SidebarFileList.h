#pragma once

#include "features/library/desktop/SidebarListModel.h"
#include "features/library/desktop/SidebarListPlan.h"
#include "features/library/desktop/SidebarRowDelegate.h"

#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>

#include "utils/Clock.h"

class QAbstractScrollArea;
class QLabel;

namespace app {

// The sidebar's list: the loading, empty or list view of a SidebarListPlan.
// The rows are a model drawn by a delegate, so a library of any size costs
// only the rows on screen; a new plan changes the rows it touches. A row
// becomes a widget only while it is renamed. A pull beyond the top of the
// list asks for a refresh. Owned by the UI thread.
class SidebarFileList : public QListView {
  Q_OBJECT

 public:
  using RowFactory = SidebarRowDelegate::RowFactory;

  SidebarFileList(RowFactory factory, QWidget* parent = nullptr);
  ~SidebarFileList() override;

  void showPlan(const SidebarListPlan& plan, const SidebarListModel::FileMarks& marks);
  void setRefreshing(bool refreshing);

  SidebarListPlan::View shownView() const { return view_; }
  SidebarListModel& rowModel() { return model_; }
  SidebarRowDelegate& rowDelegate() { return *delegate_; }
  // The rows' keys in display order ("fileRow_<id>", "pendingRow_<id>", ...).
  QStringList rowKeys() const;
  bool hasRow(const QString& key) const { return model_.rowOf(key) >= 0; }
  QModelIndex indexOfKey(const QString& key) const;
  QWidget* emptyState() const { return empty_; }
  QString emptyTitle() const;
  QString emptyLine() const;
  bool showsLoadMore() const;
  bool showsRefreshIndicator() const;
  int pullDistance() const { return pull_; }

  // Inline rename of a file's row: its widget stands in for the row until
  // the rename is over. Null when no row is being renamed.
  void renameFile(const QString& fileId);
  DesktopFileListItem* renameEditor() const { return editor_; }
  // The context menu of a row, as a right click opens it; the caller owns it.
  // Null for a row without one.
  QMenu* buildContextMenu(const QModelIndex& index);

  // The area draws no ground of its own, in either theme.
  static void makeTransparent(QAbstractScrollArea* area);

 signals:
  // Every change of the scroll position: the offset and the end of the extent.
  void scrolled(double offset, double maxExtent);
  void refreshRequested();

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void setView(SidebarListPlan::View view, const SidebarListPlan::EmptyState& empty);
  void closeEditor();
  void scheduleFrame();
  // Where in its row a point falls.
  bool onChild(const QModelIndex& index, QWidget* (*childOf)(QWidget*), const QPoint& pos);
  bool isClickable(const QModelIndex& index) const;

  SidebarListModel model_;
  SidebarRowDelegate* delegate_ = nullptr;
  QWidget* rowHost_ = nullptr;
  QWidget* placeholder_ = nullptr;
  QWidget* loading_ = nullptr;
  QWidget* empty_ = nullptr;
  QLabel* emptyBadge_ = nullptr;
  QLabel* emptyTitle_ = nullptr;
  QLabel* emptyLine_ = nullptr;
  SidebarListPlan::View view_ = SidebarListPlan::View::loading;
  SidebarListPlan::EmptyState emptyShown_;
  bool refreshing_ = false;
  int pull_ = 0;

  QPointer<DesktopFileListItem> editor_;
  QPersistentModelIndex editorIndex_;
  QPointer<QWidget> menuRow_;  // the row widget behind the open context menu
  QPersistentModelIndex pressed_;
  bool pressedOnThumbnail_ = false;
  ClockTimer frame_;
  bool frameScheduled_ = false;
};

}  // namespace app
