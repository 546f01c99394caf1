#include "features/library/desktop/SidebarFileList.h"

#include "features/library/rows/DesktopImportingFileRow.h"
#include "features/library/rows/DesktopUploadingFileRow.h"
#include "widgets/Glyph.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace app {
namespace {

using M = Theme::LibraryLayout;

QWidget* centredSpinner(const QString& name, int padding) {
  auto* box = new QWidget;
  box->setObjectName(name);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, padding, 0, padding);
  auto* ring = new ProgressRing(M::spinnerSize, M::spinnerStroke);
  ring->setColor(ThemeController::current().colors.primary);
  layout->addWidget(ring, 0, Qt::AlignHCenter);
  return box;
}

QLabel* textLine(const QString& name, int size, QFont::Weight weight) {
  auto* label = new QLabel;
  label->setObjectName(name);
  label->setFont(Theme::font(size, weight));
  label->setAlignment(Qt::AlignHCenter);
  label->setWordWrap(true);
  return label;
}

// Upload and import rows only display: a changed entry gets a new row.
template <typename Row, typename Data, typename DataOf>
void keepProgressRows(const QList<Data>& entries, QHash<QString, Row*>& rows, QList<QWidget*>& order, bool isCompact,
                      const QString& namePrefix, DataOf dataOf) {
  QHash<QString, Row*> kept;
  for (const Data& entry : entries) {
    Row* row = rows.take(entry.fileId);
    if (row && (!(dataOf(*row) == entry) || row->isCompact() != isCompact)) {
      delete row;
      row = nullptr;
    }
    if (!row) {
      row = new Row(entry, isCompact);
      row->setObjectName(namePrefix + entry.fileId);
    }
    kept.insert(entry.fileId, row);
    order << row;
  }
  qDeleteAll(rows);
  rows = std::move(kept);
}

}  // namespace

SidebarFileList::SidebarFileList(RowFactory factory, QWidget* parent)
    : QScrollArea(parent), factory_(std::move(factory)) {
  setObjectName(QStringLiteral("sidebarList"));
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Scrolls like an overlay-scroller list: no bar of its own.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  makeTransparent(this);
  body_ = new QWidget;
  body_->setObjectName(QStringLiteral("sidebarListBody"));
  body_->setAutoFillBackground(false);
  column_ = new QVBoxLayout(body_);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(M::rowGap);

  refreshRoom_ = centredSpinner(QStringLiteral("refreshIndicator"), (M::refreshIndicatorRoom - M::spinnerSize) / 2);
  refreshRoom_->hide();
  loading_ = centredSpinner(QStringLiteral("sidebarLoading"), M::loadMorePadding);
  empty_ = new QWidget;
  empty_->setObjectName(QStringLiteral("sidebarEmptyState"));
  auto* emptyColumn = new QVBoxLayout(empty_);
  emptyColumn->setContentsMargins(M::sidebarPaddingX, M::emptyTop, M::sidebarPaddingX, 0);
  emptyColumn->setSpacing(M::emptyGap);
  emptyBadge_ = new QLabel;
  emptyBadge_->setObjectName(QStringLiteral("emptyBadge"));
  emptyBadge_->setFixedSize(M::emptyBadgeSize, M::emptyBadgeSize);
  emptyBadge_->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(emptyBadge_, 0, Qt::AlignHCenter);
  emptyTitle_ = textLine(QStringLiteral("emptyTitle"), M::emptyTitleSize, QFont::DemiBold);
  emptyLine_ = textLine(QStringLiteral("emptyLine"), M::menuEntryTextSize, QFont::Normal);
  emptyColumn->addWidget(emptyTitle_);
  emptyColumn->addWidget(emptyLine_);
  loadMore_ = centredSpinner(QStringLiteral("loadMoreRow"), M::loadMorePadding);
  loadMore_->hide();

  column_->addWidget(refreshRoom_);
  column_->addWidget(loading_);
  column_->addWidget(empty_);
  column_->addWidget(loadMore_);
  column_->addStretch(1);
  setWidget(body_);
  setView(SidebarListPlan::View::loading, {});
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] { setView(view_, emptyShown_); });

  connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this](int value) { emit scrolled(value, verticalScrollBar()->maximum()); });
}

SidebarFileList::~SidebarFileList() = default;

void SidebarFileList::makeTransparent(QScrollArea* area) {
  area->viewport()->setAutoFillBackground(false);
  const auto apply = [area] {
    QPalette p = ThemeController::instance().palette();
    p.setColor(QPalette::Window, Qt::transparent);
    p.setColor(QPalette::Base, Qt::transparent);
    area->setPalette(p);
  };
  apply();
  QObject::connect(&ThemeController::instance(), &ThemeController::changed, area, apply);
}

bool SidebarFileList::sameFileRow(const DesktopFileListItem::Props& a, const DesktopFileListItem::Props& b) {
  return a.file == b.file && a.file.thumbUrl == b.file.thumbUrl && a.file.duration == b.file.duration &&
         a.file.createdAt == b.file.createdAt && a.isSelected == b.isSelected && a.isChecked == b.isChecked &&
         a.isCompact == b.isCompact;
}

bool SidebarFileList::samePendingRow(const PendingItem& a, const PendingItem& b) {
  return a.id == b.id && a.state == b.state && a.progress == b.progress && a.errorMessage == b.errorMessage &&
         a.displayName == b.displayName && a.recordingDuration == b.recordingDuration &&
         a.localBackupPath == b.localBackupPath && a.segmentBackupId == b.segmentBackupId && a.type == b.type;
}

void SidebarFileList::showPlan(const SidebarListPlan& plan, bool isCompact) {
  compact_ = isCompact;
  QList<QWidget*> order;
  order.reserve(plan.pendingItems.size() + plan.uploads.size() + plan.imports.size() + plan.files.size());

  QHash<QString, DesktopPendingItemWidget*> pending;
  for (qsizetype i = 0; i < plan.pendingItems.size(); ++i) {
    const PendingItem& item = plan.pendingItems[i];
    const bool isLast = i == plan.pendingItems.size() - 1;
    DesktopPendingItemWidget* row = pendingRows_.take(item.id);
    if (!row) {
      row = new DesktopPendingItemWidget(factory_.pendingProps(item, isLast), body_);
      row->setObjectName(QStringLiteral("pendingRow_") + item.id);
    } else if (!samePendingRow(row->props().item, item) || row->props().isLast != isLast) {
      row->setProps(factory_.pendingProps(item, isLast));
    }
    pending.insert(item.id, row);
    order << row;
  }
  qDeleteAll(pendingRows_);
  pendingRows_ = std::move(pending);

  keepProgressRows(plan.uploads, uploadRows_, order, isCompact, QStringLiteral("uploadRow_"),
                   [](const DesktopUploadingFileRow& row) -> const UploadData& { return row.upload(); });
  keepProgressRows(plan.imports, importRows_, order, isCompact, QStringLiteral("importRow_"),
                   [](const DesktopImportingFileRow& row) -> const ImportData& { return row.importData(); });

  QHash<QString, DesktopFileListItem*> files;
  files.reserve(plan.files.size());
  for (const File& file : plan.files) {
    if (files.contains(file.id)) continue;  // one row per id
    DesktopFileListItem::Props props = factory_.fileProps(file);
    DesktopFileListItem* row = fileRows_.take(file.id);
    if (!row) {
      row = factory_.makeFileRow(std::move(props));
      row->setParent(body_);
      row->setObjectName(QStringLiteral("fileRow_") + file.id);
    } else if (!sameFileRow(row->props(), props)) {
      row->setProps(std::move(props));
    }
    files.insert(file.id, row);
    order << row;
  }
  qDeleteAll(fileRows_);
  fileRows_ = std::move(files);

  relayout(order);
  loadMore_->setVisible(plan.showsLoadMore);
  setView(plan.view, plan.emptyState);
}

void SidebarFileList::relayout(const QList<QWidget*>& order) {
  if (order == order_) return;
  // Rows sit between the empty state and the load-more row.
  const int first = column_->indexOf(empty_) + 1;
  // One layout pass for the whole batch instead of one per row.
  column_->setEnabled(false);
  for (int i = column_->count() - 1; i >= first; --i) delete column_->takeAt(i);
  for (QWidget* row : order) column_->addWidget(row);
  column_->addWidget(loadMore_);
  column_->addStretch(1);
  column_->setEnabled(true);
  for (QWidget* row : order) {
    if (row->isHidden()) row->show();
  }
  column_->activate();
  order_ = order;
}

void SidebarFileList::setView(SidebarListPlan::View view, const SidebarListPlan::EmptyState& empty) {
  view_ = view;
  loading_->setVisible(view == SidebarListPlan::View::loading);
  empty_->setVisible(view == SidebarListPlan::View::empty);
  refreshRoom_->setVisible(refreshing_ && view != SidebarListPlan::View::empty);
  if (view == SidebarListPlan::View::empty) {
    const Theme& theme = ThemeController::current();
    emptyShown_ = empty;
    emptyTitle_->setText(empty.title);
    emptyLine_->setText(empty.line);
    emptyLine_->setVisible(!empty.line.isEmpty());
    QPalette title = emptyTitle_->palette();
    title.setColor(QPalette::WindowText, theme.colors.text);
    emptyTitle_->setPalette(title);
    QPalette line = emptyLine_->palette();
    line.setColor(QPalette::WindowText, Theme::faded(theme.colors.text, M::secondaryTextOpacity));
    emptyLine_->setPalette(line);
    // The glyph on a round badge.
    const qreal dpr = devicePixelRatioF();
    QPixmap badge(QSize(M::emptyBadgeSize, M::emptyBadgeSize) * dpr);
    badge.setDevicePixelRatio(dpr);
    badge.fill(Qt::transparent);
    QPainter p(&badge);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::faded(theme.colors.text, M::menuHoverOpacity));
    const QRectF box(0, 0, M::emptyBadgeSize, M::emptyBadgeSize);
    p.drawEllipse(box);
    paintGlyph(p, empty.isSearch ? Glyph::search : Glyph::folderOpen, box, M::emptyGlyph,
               Theme::faded(theme.colors.text, M::secondaryTextOpacity));
    p.end();
    emptyBadge_->setPixmap(badge);
    emptyBadge_->setVisible(empty.isSearch);  // the folders' empty states have none
  }
}

QString SidebarFileList::emptyTitle() const { return empty_->isVisibleTo(body_) ? emptyTitle_->text() : QString(); }

QString SidebarFileList::emptyLine() const {
  return empty_->isVisibleTo(body_) && emptyLine_->isVisibleTo(body_) ? emptyLine_->text() : QString();
}

bool SidebarFileList::showsLoadMore() const { return loadMore_->isVisibleTo(body_); }

bool SidebarFileList::showsRefreshIndicator() const { return refreshRoom_->isVisibleTo(body_); }

void SidebarFileList::setRefreshing(bool refreshing) {
  refreshing_ = refreshing;
  if (!refreshing) pull_ = 0;
  refreshRoom_->setVisible(refreshing_ && view_ != SidebarListPlan::View::empty);
}

void SidebarFileList::wheelEvent(QWheelEvent* event) {
  const int dy = event->pixelDelta().isNull() ? event->angleDelta().y() / M::wheelStepDivisor : event->pixelDelta().y();
  // Pulling down at the top of the list, beyond its start.
  if (dy > 0 && verticalScrollBar()->value() == 0 && view_ != SidebarListPlan::View::empty) {
    pull_ += dy;
    if (pull_ >= M::pullToRefreshTrigger && !refreshing_) {
      pull_ = 0;
      emit refreshRequested();
    }
    event->accept();
    return;
  }
  if (dy < 0) pull_ = 0;
  QScrollArea::wheelEvent(event);
}

}  // namespace app
