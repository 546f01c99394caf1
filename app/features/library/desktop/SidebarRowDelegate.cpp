/*
 * Draws list rows by rendering real widgets into pictures, with one widget cached per row key.
 * paint asks rowWidget for the row's widget, which is made on first use, brought up to date when
 * its data differ from the model's, and sized to the row. sizeHint stays out of that cache and
 * measures a throwaway sample once per kind and form. Both caches are mutable because const
 * methods fill them while the view paints and lays out. dropRowsOutside and clearRows are what
 * shrink the widget cache.
 */
#include "features/library/desktop/SidebarRowDelegate.h"

#include "features/library/LibraryMetrics.h"
#include "features/library/rows/DesktopImportingFileRow.h"
#include "features/library/rows/DesktopUploadingFileRow.h"
#include "widgets/ErrorHandlingNetworkImage.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QAbstractItemView>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace app {
namespace {

using M = LibraryMetrics::LibraryLayout;
using Kind = SidebarListModel::Kind;

// The index must come straight from a SidebarListModel: with a proxy model in between, this
// unchecked cast would be undefined behaviour.
const SidebarListModel& modelOf(const QModelIndex& index) {
  return *static_cast<const SidebarListModel*>(index.model());
}

// Two keys per kind, so forms never share a height: a kind of value 3 gives 6 for the normal form
// and 7 for the compact one.
int heightKey(Kind kind, bool compact) { return int(kind) * 2 + (compact ? 1 : 0); }

}  // namespace

SidebarRowDelegate::SidebarRowDelegate(RowFactory factory, QWidget* host, QObject* parent)
    : QStyledItemDelegate(parent), factory_(std::move(factory)), host_(host) {}

SidebarRowDelegate::~SidebarRowDelegate() { clearRows(); }

QWidget* SidebarRowDelegate::spinnerBox(const QString& name, int padding) {
  auto* box = new QWidget;
  box->setObjectName(name);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, padding, 0, padding);
  auto* ring = new ProgressRing(M::spinnerSize, M::spinnerStroke);
  ring->setColor(ThemeController::current().colors.primary);
  layout->addWidget(ring, 0, Qt::AlignHCenter);
  return box;
}

void SidebarRowDelegate::clearRows() {
  // The host is the parent of these widgets. If it was destroyed first it took them along, each
  // QPointer is null by now and the delete does nothing.
  for (const Kept& kept : std::as_const(rows_)) delete kept.data();
  rows_.clear();
}

// The new widget belongs to the caller: rowWidget hands it to the host and caches it, sizeHint
// deletes it after measuring.
QWidget* SidebarRowDelegate::make(const SidebarListModel& model, int row) const {
  const bool compact = model.isCompact();
  switch (model.kindAt(row)) {
    case Kind::refreshIndicator:
      return spinnerBox(QStringLiteral("refreshIndicator"), (M::refreshIndicatorRoom - M::spinnerSize) / 2);
    case Kind::loadMore: return spinnerBox(QStringLiteral("loadMoreRow"), M::loadMorePadding);
    case Kind::pending:
      return new DesktopPendingItemWidget(factory_.pendingProps(model.pendingAt(row), model.isLastPending(row)));
    case Kind::upload: return new DesktopUploadingFileRow(model.uploadAt(row), compact);
    case Kind::import: return new DesktopImportingFileRow(model.importAt(row), compact);
    case Kind::file: return factory_.makeFileRow(factory_.fileProps(model.fileAt(row)));
  }
  return nullptr;
}

// Compares what the widget shows with what the model holds now. The casts are unchecked and rely
// on the widget having been made for the row's present kind, so rows of different kinds must not
// share a key.
bool SidebarRowDelegate::isCurrent(QWidget* widget, const SidebarListModel& model, int row) const {
  switch (model.kindAt(row)) {
    case Kind::refreshIndicator:
    case Kind::loadMore: return true;
    case Kind::pending: {
      const auto& props = static_cast<DesktopPendingItemWidget*>(widget)->props();
      return SidebarListModel::samePending(props.item, model.pendingAt(row)) && props.isLast == model.isLastPending(row);
    }
    case Kind::upload: {
      auto* shown = static_cast<DesktopUploadingFileRow*>(widget);
      return shown->upload() == model.uploadAt(row) && shown->isCompact() == model.isCompact();
    }
    case Kind::import: {
      auto* shown = static_cast<DesktopImportingFileRow*>(widget);
      return shown->importData() == model.importAt(row) && shown->isCompact() == model.isCompact();
    }
    case Kind::file: {
      const auto& props = static_cast<DesktopFileListItem*>(widget)->props();
      const File& file = model.fileAt(row);
      // Selection, check mark and compact form are asked of the model, not read from the file, so
      // a change in one of them alone still refreshes the row.
      return SidebarListModel::sameFile(props.file, file) && props.isSelected == model.isSelected(file) &&
             props.isChecked == model.isChecked(file) && props.isCompact == model.isCompact();
    }
  }
  return false;
}

// Runs on each rowWidget call, so images that arrive with new props are connected too. The unique
// connection keeps repeated calls from stacking up, which would emit rowRepaintNeeded several
// times for one change; it works with a member function but not with a lambda.
void SidebarRowDelegate::watchImages(QWidget* widget) const {
  for (auto* image : widget->findChildren<ErrorHandlingNetworkImage*>()) {
    connect(image, &ErrorHandlingNetworkImage::stateChanged, this, &SidebarRowDelegate::rowRepaintNeeded,
            Qt::UniqueConnection);
  }
}

QWidget* SidebarRowDelegate::rowWidget(const QModelIndex& index, const QSize& size) const {
  if (!index.isValid() || !host_) return nullptr;
  const SidebarListModel& model = modelOf(index);
  const int row = index.row();
  const QString key = model.keyAt(row);
  // Inserts an empty entry for a new key. The reference points into the hash, so nothing may add
  // or remove entries before the new widget is assigned to it further down.
  Kept& kept = rows_[key];
  QWidget* widget = kept;
  if (widget && !isCurrent(widget, model, row)) {
    const Kind kind = model.kindAt(row);
    if (kind == Kind::pending) {
      static_cast<DesktopPendingItemWidget*>(widget)->setProps(
          factory_.pendingProps(model.pendingAt(row), model.isLastPending(row)));
    } else if (kind == Kind::file) {
      static_cast<DesktopFileListItem*>(widget)->setProps(factory_.fileProps(model.fileAt(row)));
    } else {
      // Upload and import rows only display: a changed entry gets a new row.
      delete widget;
      // Deleting has already nulled the QPointer in the hash; clearing the raw pointer as well
      // leads into the creation below.
      widget = nullptr;
    }
  }
  if (!widget) {
    widget = make(model, row);
    widget->setParent(host_);
    // The row is a shown child of the host, and without this it would take mouse events from the
    // widgets around it.
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    kept = widget;
    widget->show();
  }
  if (widget->size() != size) widget->resize(size);
  // A changed layout otherwise settles in a later event, but paint renders the widget right after
  // this call, so it has to settle now.
  if (widget->layout()) widget->layout()->activate();
  watchImages(widget);
  return widget;
}

bool SidebarRowDelegate::isAnimated(const QModelIndex& index) const {
  if (!index.isValid()) return false;
  // Looked up without inserting: a row that was never painted has no widget and counts as still.
  const auto kept = rows_.constFind(modelOf(index).keyAt(index.row()));
  if (kept == rows_.cend() || !*kept) return false;
  QWidget* widget = *kept;
  for (auto* ring : widget->findChildren<ProgressRing*>()) {
    // Visibility is asked relative to the row, so a ring hidden inside it is skipped and the
    // answer does not depend on whether the host itself is showing.
    if (ring->isVisibleTo(widget)) return true;
  }
  for (auto* image : widget->findChildren<ErrorHandlingNetworkImage*>()) {
    if (image->state() == ErrorHandlingNetworkImage::State::loaded && image->imageOpacity() < 1) return true;
  }
  return false;
}

void SidebarRowDelegate::dropRowsOutside(const QSet<QString>& shownKeys) {
  // Up to 64 entries everything stays. Beyond that all rows out of view go at once, not just the
  // surplus: with 65 kept and 12 of them in view, 12 remain.
  if (rows_.size() <= keptRows) return;
  for (auto it = rows_.begin(); it != rows_.end();) {
    if (!*it || !shownKeys.contains(it.key())) {
      delete it->data();
      it = rows_.erase(it);
    } else {
      ++it;
    }
  }
}

void SidebarRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex&) const {
  // The same box that paint draws into, so the editor covers exactly the row and leaves the gap
  // below it free.
  editor->setGeometry(option.rect.adjusted(0, 0, 0, -M::rowGap));
}

void SidebarRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // A row with a widget over it (the rename editor) draws itself: painted
  // underneath as well, its name would show twice.
  if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget); view && view->indexWidget(index)) return;
  const QRect box = option.rect.adjusted(0, 0, 0, -M::rowGap);
  QWidget* widget = rowWidget(index, box.size());
  if (!widget) return;
  const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
  // Set on every paint and not only when hovered, so the row the pointer has left loses its
  // highlight when it is repainted.
  if (auto* file = qobject_cast<DesktopFileListItem*>(widget)) file->setHovered(hovered);
  if (auto* pending = qobject_cast<DesktopPendingItemWidget*>(widget)) pending->setHovered(hovered);
  // Through a picture of its own: drawn straight into the list's painter, a
  // row lands off its place when the list itself is being rendered (a grab).
  const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  // Sized in device pixels: at a ratio of 2 a row of 240 by 40 gets a picture of 480 by 80, and
  // setting the ratio lets it be drawn in logical units again.
  QPixmap picture(box.size() * dpr);
  picture.setDevicePixelRatio(dpr);
  picture.fill(Qt::transparent);
  // A row drawn faded fades here: its effect sees nothing of a widget off screen.
  auto* fade = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
  const bool faded = fade && fade->isEnabled();
  if (faded) fade->setEnabled(false);
  // Without DrawWindowBackground the picture stays transparent where the row paints nothing, and
  // the list's own background shows through.
  widget->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
  if (faded) fade->setEnabled(true);
  painter->save();
  // Multiplied so that an opacity already set on the painter still counts: 0.5 with a fade of 0.4
  // draws at 0.2.
  if (faded) painter->setOpacity(painter->opacity() * fade->opacity());
  painter->drawPixmap(box.topLeft(), picture);
  painter->restore();
}

QSize SidebarRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  if (!index.isValid()) return {};
  const SidebarListModel& model = modelOf(index);
  const int key = heightKey(model.kindAt(index.row()), model.isCompact());
  auto known = heights_.constFind(key);
  if (known == heights_.cend()) {
    // Every row of a kind and form has one height: measured once on a sample.
    QWidget* sample = make(model, index.row());
    known = heights_.insert(key, sample->sizeHint().height());
    delete sample;
  }
  // The gap is added outside the cached height: a row measured at 48 with a gap of 2 takes 50.
  // clearRows leaves the heights alone, so a measurement lasts as long as the delegate.
  return QSize(0, *known + M::rowGap);
}

}  // namespace app
