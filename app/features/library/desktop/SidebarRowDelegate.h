#pragma once

#include "features/library/desktop/SidebarListModel.h"
#include "features/library/rows/DesktopFileListItem.h"
#include "features/library/rows/DesktopPendingItemWidget.h"

#include <QHash>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>

namespace app {

// Paints the sidebar's rows. Each visible row is drawn from a row widget
// kept off screen for it (the same widgets as a row on its own, so the
// looks stay one), reused while the row stays in view and dropped once it
// has been out of view for a while: only the rows on screen cost anything.
// Owned by the UI thread, like the list that holds it.
class SidebarRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  // How the sidebar turns items into rows.
  struct RowFactory {
    std::function<DesktopPendingItemWidget::Props(const PendingItem& item, bool isLast)> pendingProps;
    std::function<DesktopFileListItem::Props(const File& file)> fileProps;
    std::function<DesktopFileListItem*(DesktopFileListItem::Props props)> makeFileRow;
  };

  // Row widgets kept beyond the ones in view.
  static constexpr int keptRows = 64;

  SidebarRowDelegate(RowFactory factory, QWidget* host, QObject* parent = nullptr);
  ~SidebarRowDelegate() override;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The row being renamed is a row widget over the whole row.
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;

  // The row widget that draws `index` at `size`, up to date; null for none.
  QWidget* rowWidget(const QModelIndex& index, const QSize& size) const;
  // Whether the row moves on its own (a spinner, a ring, an image fading in).
  bool isAnimated(const QModelIndex& index) const;
  // Past keptRows, drops the widgets of rows out of view.
  void dropRowsOutside(const QSet<QString>& shownKeys);
  void clearRows();
  int keptRowCount() const { return int(rows_.size()); }
  const RowFactory& factory() const { return factory_; }

  // A spinner centred in a box with `padding` above and below.
  static QWidget* spinnerBox(const QString& name, int padding);

 signals:
  // A row's picture changed without a change of its data (an image loaded).
  void rowRepaintNeeded();

 private:
  using Kept = QPointer<QWidget>;
  QWidget* make(const SidebarListModel& model, int row) const;
  bool isCurrent(QWidget* widget, const SidebarListModel& model, int row) const;
  void watchImages(QWidget* widget) const;

  RowFactory factory_;
  QPointer<QWidget> host_;
  mutable QHash<QString, Kept> rows_;
  mutable QHash<int, int> heights_;  // by kind and form
};

}  // namespace app
