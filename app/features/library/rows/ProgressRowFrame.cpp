/*
 * Lays out the row that upload and import rows share, in a normal or a compact form chosen once at
 * construction. A subclass calls build() from its own constructor, when its texts are ready; until
 * then the labels are null and the text getters return empty strings. The form decides which
 * children exist, so code that uses the thumbnail, status or time must allow for null.
 */
#include "features/library/rows/ProgressRowFrame.h"

#include "features/library/LibraryMetrics.h"
#include "features/library/rows/ProgressThumbnail.h"
#include "features/library/rows/RowLabel.h"
#include "features/library/rows/RowDivider.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace app {

ProgressRowFrame::ProgressRowFrame(bool isCompact, QWidget* parent) : QWidget(parent), isCompact_(isCompact) {
  // The effect applies to the row and its children alike, so the labels need no dimmed colours of
  // their own. The widget owns it.
  auto* dim = new QGraphicsOpacityEffect(this);
  dim->setOpacity(LibraryMetrics::Row::progressRowOpacity);
  setGraphicsEffect(dim);
  // Created without a parent; it joins the row when build() adds it to the layout.
  thumbnail_ = isCompact ? nullptr : new ProgressThumbnail;
  // The divider is painted with the current theme's colours, so a theme change needs a repaint.
  // With this row as the receiver, the connection ends when the row is destroyed.
  connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

void ProgressRowFrame::build(const QString& name, const QString& status, const QString& time) {
  // Installs the layout on the row itself, and a widget accepts only one, so build() must run once
  // per row.
  auto* row = new QHBoxLayout(this);
  const int padY = isCompact_ ? LibraryMetrics::Row::compactPaddingY : LibraryMetrics::Row::paddingY;
  row->setContentsMargins(LibraryMetrics::Row::paddingX, padY, LibraryMetrics::Row::paddingX, padY);
  row->setSpacing(LibraryMetrics::Row::gap);
  name_ = new RowLabel(LibraryMetrics::Row::titleSize, isCompact_ ? QFont::Normal : QFont::Medium,
                       [](const Theme& t) { return t.colors.text; });
  name_->setObjectName(QStringLiteral("progressRowName"));
  name_->setText(name);
  if (isCompact_) {
    row->addWidget(name_, 1);
    auto* spinner = new ProgressRing(LibraryMetrics::Row::smallSpinner, LibraryMetrics::Row::ringStroke);
    spinner->setObjectName(QStringLiteral("progressRowSpinner"));
    spinner->setColor(LibraryMetrics::Row::detailColor(ThemeController::current()));
    row->addWidget(spinner);
    // Leaves status_ and time_ null, which the getters below check for.
    return;
  }
  row->addWidget(thumbnail_, 0, Qt::AlignVCenter);
  auto* column = new QVBoxLayout;
  column->setSpacing(LibraryMetrics::Row::lineGap);
  column->addWidget(name_);
  auto* detail = new QHBoxLayout;
  status_ = new RowLabel(LibraryMetrics::Row::detailSize, QFont::Normal, LibraryMetrics::Row::detailColor);
  status_->setObjectName(QStringLiteral("progressRowStatus"));
  status_->setText(status);
  time_ = new RowLabel(LibraryMetrics::Row::detailSize, QFont::Normal, LibraryMetrics::Row::detailColor);
  time_->setObjectName(QStringLiteral("progressRowTime"));
  time_->setText(time);
  time_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  time_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // The stretch gives spare width to the status, which keeps the time at the right edge.
  detail->addWidget(status_, 1);
  detail->addWidget(time_);
  column->addLayout(detail);
  row->addLayout(column, 1);
}

QString ProgressRowFrame::nameText() const { return name_ ? name_->text() : QString(); }
QString ProgressRowFrame::timeText() const { return time_ ? time_->text() : QString(); }
QString ProgressRowFrame::statusLine() const { return status_ ? status_->text() : QString(); }

void ProgressRowFrame::paintEvent(QPaintEvent*) {
  if (isCompact_) return;
  QPainter p(this);
  paintRowDivider(p, *this, ThemeController::current());
}

}  // namespace app
