#pragma once

#include "features/library/widgets/FoldersSheet.h"

#include <QWidget>

#include <functional>

namespace app {

// The folders sheet's rows in one painted card (no widget per row): badge,
// name, an end mark or a spinner, dividers. A team folder's row slides left
// by a drag to show change icon, rename and delete; a secondary click offers
// the same three. Hidden rows take no height. Thread: UI.
class FoldersSheetList : public QWidget {
  Q_OBJECT

 public:
  enum class Action { changeIcon, rename, remove };
  struct Handlers {
    std::function<void(const QString& rowId)> open;
    std::function<void(const QString& rowId, Action action)> act;
  };

  explicit FoldersSheetList(Handlers handlers, QWidget* parent = nullptr);

  void setRows(QList<FoldersSheet::Row> rows);
  const QList<FoldersSheet::Row>& rows() const { return rows_; }
  // The row under a point of the list, if any.
  std::optional<int> rowAt(const QPoint& point) const;
  QRect rowRect(int index) const;
  // The row whose actions are open, if any.
  std::optional<QString> swipedRow() const { return swiped_; }
  void closeActions();
  static QString actionLabel(Action action);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QRect actionRect(int index, Action action) const;

  Handlers handlers_;
  QList<FoldersSheet::Row> rows_;
  std::optional<QString> swiped_;
  std::optional<int> pressed_;
  QPoint pressAt_;
  bool dragging_ = false;
};

}  // namespace app
