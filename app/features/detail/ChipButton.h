#pragma once

#include "features/detail/ChipBarModel.h"
#include "widgets/ColorTransition.h"

#include <QWidget>

#include <functional>

namespace app {

// One chip of the detail view's chip row: a capsule with its title, or the
// round add button. Fixed and processing chips fade their change of look
// over 200 ms; a growing chip is clipped from its left edge to a share of
// its width.
class ChipButton : public QWidget {
  Q_OBJECT

 public:
  explicit ChipButton(QWidget* parent = nullptr);

  void setChip(const ChipBarModel::Chip& chip);
  const ChipBarModel::Chip& chip() const { return chip_; }
  // The share of the width shown (1: all); above 1 while an ease-out-back overshoots.
  void setGrowth(qreal fraction);
  qreal growth() const { return growth_; }
  int naturalWidth() const;

  void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
  void setOnContextMenu(std::function<void(const QPoint& globalPos)> onMenu) { onMenu_ = std::move(onMenu); }

  QColor shownFill() const { return fill_.value(); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void applyLook(bool animated);
  void applyWidth();

  ChipBarModel::Chip chip_;
  bool hasChip_ = false;
  qreal growth_ = 1;
  ColorTransition fill_;
  ColorTransition text_;
  std::function<void()> onTap_;
  std::function<void(const QPoint&)> onMenu_;
};

}  // namespace app
