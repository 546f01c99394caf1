/*
 * Strokes a line across the row's full width, raised from the bottom edge by half its thickness so
 * it isn't cut off.
 */
#include "features/library/rows/RowDivider.h"

#include "features/library/LibraryMetrics.h"

#include <QPainter>
#include <QWidget>

namespace app {

void paintRowDivider(QPainter& p, const QWidget& row, const Theme& theme) {
  using Row = LibraryMetrics::Row;
  p.setPen(QPen(Row::dividerColor(theme), Row::divider));
  const qreal y = row.height() - Row::divider / 2;
  p.drawLine(QPointF(0, y), QPointF(row.width(), y));
}

}  // namespace app
