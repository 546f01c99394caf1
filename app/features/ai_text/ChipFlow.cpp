/*
 * Places child widgets in wrapping rows through one routine that both measures and moves them, so
 * the height reported to a parent layout matches the rows drawn.
 */
#include "features/ai_text/ChipFlow.h"

namespace app {

ChipFlow::ChipFlow(int gap, QWidget* parent) : QWidget(parent), gap_(gap) {
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void ChipFlow::addChip(QWidget* chip) {
  chip->setParent(this);
  chips_.append(chip);
  chip->show();
  arrange(width(), true);
  updateGeometry();
}

// At width 100 and gap 6, chips 40, 50 and 30 wide start at x 0, x 46 and, as 102 + 30 is too
// wide, a new row.
int ChipFlow::arrange(int width, bool apply) const {
  int x = 0;
  int y = 0;
  int rowHeight = 0;
  for (QWidget* chip : chips_) {
    const QSize size = chip->sizeHint();
    if (x > 0 && x + size.width() > width) {
      x = 0;
      y += rowHeight + gap_;
      rowHeight = 0;
    }
    if (apply) chip->setGeometry(x, y, qMin(size.width(), qMax(width, 1)), size.height());
    x += size.width() + gap_;
    rowHeight = qMax(rowHeight, size.height());
  }
  return chips_.isEmpty() ? 0 : y + rowHeight;
}

int ChipFlow::heightForWidth(int width) const { return arrange(width, false); }

QSize ChipFlow::sizeHint() const {
  const int width = qMax(this->width(), 200);
  return {width, heightForWidth(width)};
}

void ChipFlow::resizeEvent(QResizeEvent*) { arrange(width(), true); }

}  // namespace app
