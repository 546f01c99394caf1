/*
 * Shows the sidebar's rows in a list view that draws them through a delegate from widgets kept in
 * an unseen host. showPlan feeds the model and switches between the list and a placeholder for the
 * loading and empty states. The drawn rows get no mouse events, so presses and releases are mapped
 * here to a row and its thumbnail or retry icon, then to callbacks in props from the row factory.
 * Renaming and the context menu need a live row widget, so each makes its own. Painting also drops
 * the widgets of rows out of view and schedules the next frame for animated ones.
 */
#include "features/library/desktop/SidebarFileList.h"

#include "features/library/LibraryMetrics.h"
#include "features/library/rows/PendingRowLook.h"
#include "features/library/rows/ThumbnailSquare.h"
#include "widgets/Glyph.h"
#include "widgets/ThemeController.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace app {
namespace {

using M = LibraryMetrics::LibraryLayout;
using Kind = SidebarListModel::Kind;

// The label starts without a parent; the layout it is added to gives it one.
QLabel* textLine(const QString& name, int size, QFont::Weight weight) {
  auto* label = new QLabel;
  label->setObjectName(name);
  label->setFont(Theme::font(size, weight));
  label->setAlignment(Qt::AlignHCenter);
  label->setWordWrap(true);
  return label;
}

// Null for any other kind of row, which onChild treats as a miss.
QWidget* fileThumbnail(QWidget* row) {
  auto* file = qobject_cast<DesktopFileListItem*>(row);
  return file ? file->thumbnail() : nullptr;
}

QWidget* pendingRetryIcon(QWidget* row) {
  auto* pending = qobject_cast<DesktopPendingItemWidget*>(row);
  return pending ? pending->retryIcon() : nullptr;
}

}  // namespace

SidebarFileList::SidebarFileList(RowFactory factory, QWidget* parent) : QListView(parent) {
  setObjectName(QStringLiteral("sidebarList"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Scrolls like an overlay-scroller list: no bar of its own.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFocusPolicy(Qt::NoFocus);
  setResizeMode(QListView::Adjust);
  // Without tracking, moves arrive only while a button is held, and mouseMoveEvent could not
  // update the cursor on plain hovering.
  setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_Hover);
  makeTransparent(this);

  // The row widgets that draw the rows live here: shown, so their layouts
  // and spinners run, but in an empty box, so never on screen.
  rowHost_ = new QWidget(this);
  rowHost_->setObjectName(QStringLiteral("sidebarRowHost"));
  rowHost_->setAttribute(Qt::WA_TransparentForMouseEvents);
  rowHost_->setGeometry(0, 0, 0, 0);
  delegate_ = new SidebarRowDelegate(std::move(factory), rowHost_, this);
  setItemDelegate(delegate_);
  setModel(&model_);
  connect(delegate_, &SidebarRowDelegate::rowRepaintNeeded, viewport(), qOverload<>(&QWidget::update));

  placeholder_ = new QWidget(viewport());
  placeholder_->setObjectName(QStringLiteral("sidebarListPlaceholder"));
  placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* column = new QVBoxLayout(placeholder_);
  column->setContentsMargins(0, 0, 0, 0);
  loading_ = SidebarRowDelegate::spinnerBox(QStringLiteral("sidebarLoading"), M::loadMorePadding);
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
  column->addWidget(loading_);
  column->addWidget(empty_);
  column->addStretch(1);

  // Until the first plan arrives the list counts as loading.
  setView(SidebarListPlan::View::loading, {});
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] {
    // The empty state's text colours and badge pixmap are fixed when they are set, so a theme
    // change has to run setView again with the remembered state.
    setView(view_, emptyShown_);
    viewport()->update();
  });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this](int value) { emit scrolled(value, verticalScrollBar()->maximum()); });
}

SidebarFileList::~SidebarFileList() {
  // The row widgets go before the model they were drawn from.
  delegate_->clearRows();
}

void SidebarFileList::makeTransparent(QAbstractScrollArea* area) {
  area->viewport()->setAutoFillBackground(false);
  // The palette is taken from the theme afresh each time, since a theme change would otherwise
  // leave old colours in the roles that are not made transparent. The area is the connection's
  // context, so the connection ends with it.
  const auto apply = [area] {
    QPalette p = ThemeController::instance().palette();
    p.setColor(QPalette::Window, Qt::transparent);
    p.setColor(QPalette::Base, Qt::transparent);
    area->setPalette(p);
  };
  apply();
  QObject::connect(&ThemeController::instance(), &ThemeController::changed, area, apply);
}

QStringList SidebarFileList::rowKeys() const {
  QStringList keys = model_.keys();
  // The refresh indicator and the load-more row are aids of the list, not items, so callers do not
  // get their keys.
  keys.removeAll(QStringLiteral("refreshIndicator"));
  keys.removeAll(QStringLiteral("loadMoreRow"));
  return keys;
}

QModelIndex SidebarFileList::indexOfKey(const QString& key) const {
  const int row = model_.rowOf(key);
  return row < 0 ? QModelIndex() : model_.index(row);
}

void SidebarFileList::showPlan(const SidebarListPlan& plan, const SidebarListModel::FileMarks& marks) {
  // The refresh indicator is held back for an empty plan, where the placeholder takes the list's
  // place.
  model_.setPlan(plan, refreshing_ && plan.view != SidebarListPlan::View::empty, marks);
  if (editor_) {
    if (!editorIndex_.isValid()) {
      editor_ = nullptr;  // its row is gone, and the view with it
    } else {
      // The persistent index has followed the row through the model update. Props are set only
      // when the file differs, so an unrelated update does not interrupt typing.
      const File& file = model_.fileAt(editorIndex_.row());
      // A new name ends the rename.
      if (!SidebarListModel::sameFile(editor_->props().file, file)) editor_->setProps(delegate_->factory().fileProps(file));
    }
  }
  setView(plan.view, plan.emptyState);
}

void SidebarFileList::setView(SidebarListPlan::View view, const SidebarListPlan::EmptyState& empty) {
  view_ = view;
  loading_->setVisible(view == SidebarListPlan::View::loading);
  empty_->setVisible(view == SidebarListPlan::View::empty);
  placeholder_->setVisible(view != SidebarListPlan::View::list);
  if (view == SidebarListPlan::View::empty) {
    const Theme& theme = ThemeController::current();
    // Kept for the theme handler, which has no plan at hand to take the texts from.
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
    // The pixmap is sized in device pixels but painted in logical ones: a badge of 40 at a ratio
    // of 2 gets 80 by 80 pixels and stays sharp.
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

// isVisibleTo ignores whether the list itself is on screen, so the answer is right before the
// window is shown too.
QString SidebarFileList::emptyTitle() const { return empty_->isVisibleTo(this) ? emptyTitle_->text() : QString(); }

QString SidebarFileList::emptyLine() const {
  return empty_->isVisibleTo(this) && emptyLine_->isVisibleTo(this) ? emptyLine_->text() : QString();
}

bool SidebarFileList::showsLoadMore() const { return model_.rowOf(QStringLiteral("loadMoreRow")) >= 0; }

bool SidebarFileList::showsRefreshIndicator() const { return model_.rowOf(QStringLiteral("refreshIndicator")) >= 0; }

// This only records the state; the indicator row appears or goes with the next showPlan. Ending a
// refresh also discards any pull gathered meanwhile, so it cannot set off another one.
void SidebarFileList::setRefreshing(bool refreshing) {
  refreshing_ = refreshing;
  if (!refreshing) pull_ = 0;
}

void SidebarFileList::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  // The placeholder is a plain child of the viewport and in no layout, so its size must be carried
  // over by hand.
  placeholder_->setGeometry(viewport()->rect());
}

void SidebarFileList::paintEvent(QPaintEvent* event) {
  // The rows in view, top to bottom.
  const QModelIndex top = indexAt(QPoint(0, 0));
  QModelIndex bottom = indexAt(QPoint(0, viewport()->height() - 1));
  // Nothing lies at the bottom edge when the rows end above it. With four rows in a tall viewport
  // the range then runs from 0 to the last row, 3.
  if (!bottom.isValid()) bottom = model_.index(model_.rowCount() - 1);
  QSet<QString> shown;
  if (top.isValid()) {
    for (int row = top.row(); row <= bottom.row(); ++row) shown.insert(model_.keyAt(row));
  }
  // Dropping comes before the base class paints, so only the rows in view keep widgets however
  // long the list is.
  delegate_->dropRowsOutside(shown);
  QListView::paintEvent(event);
  // One pending frame is enough; without this check every extra repaint would start another timer.
  if (!top.isValid() || frameScheduled_) return;
  // Spinners and fades move on their own: their rows are drawn again next frame.
  QRegion moving;
  for (int row = top.row(); row <= bottom.row(); ++row) {
    const QModelIndex index = model_.index(row);
    if (delegate_->isAnimated(index)) moving += visualRect(index);
  }
  if (moving.isEmpty()) return;
  frameScheduled_ = true;
  // The repaint leads back into this function, which schedules the next frame, so the animation
  // goes on until no visible row is animated. Only the animated rows' areas are redrawn.
  frame_ = Clock::current().singleShot(std::chrono::milliseconds(Theme::Motion::frameMs), [this, moving] {
    frameScheduled_ = false;
    viewport()->update(moving);
  });
}

// Tests a point in viewport coordinates against a part of a row's widget. The item's rectangle
// includes the gap below the row, so that is taken off to get the widget's size. For a row whose
// top is at 120, a click at 130 is tested at 10 inside the row. A hidden part never matches.
bool SidebarFileList::onChild(const QModelIndex& index, QWidget* (*childOf)(QWidget*), const QPoint& pos) {
  const QRect rect = visualRect(index);
  QWidget* row = delegate_->rowWidget(index, rect.adjusted(0, 0, 0, -M::rowGap).size());
  QWidget* child = row ? childOf(row) : nullptr;
  if (!child || !child->isVisibleTo(row)) return false;
  const QRect area(child->mapTo(row, QPoint(0, 0)), child->size());
  return area.contains(pos - rect.topLeft());
}

// This decides the pointer shape only; mouseReleaseEvent makes its own checks and also lets a
// retry icon through.
bool SidebarFileList::isClickable(const QModelIndex& index) const {
  if (!index.isValid()) return false;
  switch (model_.kindAt(index.row())) {
    case Kind::file: return !model_.fileAt(index.row()).isImporting();
    case Kind::pending: return PendingRowLook::of(model_.pendingAt(index.row())).isClickable;
    default: return false;
  }
}

void SidebarFileList::mousePressEvent(QMouseEvent* event) {
  QListView::mousePressEvent(event);
  const QPoint pos = event->position().toPoint();
  // The persistent index follows its item if rows are inserted or removed before the release, so
  // the click cannot land on a different one that moved under the pointer.
  pressed_ = indexAt(pos);
  // Whether the thumbnail was hit is settled at the press, so a small slide off it before the
  // release still counts as a thumbnail tap.
  pressedOnThumbnail_ = pressed_.isValid() && model_.kindAt(pressed_.row()) == Kind::file &&
                        onChild(pressed_, fileThumbnail, pos);
}

void SidebarFileList::mouseMoveEvent(QMouseEvent* event) {
  QListView::mouseMoveEvent(event);
  const QModelIndex index = indexAt(event->position().toPoint());
  // The rows are only drawn, so the cursor has to be set on the viewport they are drawn in.
  viewport()->setCursor(isClickable(index) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void SidebarFileList::mouseReleaseEvent(QMouseEvent* event) {
  QListView::mouseReleaseEvent(event);
  const QPoint pos = event->position().toPoint();
  const QModelIndex index = indexAt(pos);
  const bool same = index.isValid() && index == QModelIndex(pressed_);
  // Cleared before the early return, so a cancelled click leaves nothing behind for the next
  // release.
  pressed_ = QPersistentModelIndex();
  if (event->button() != Qt::LeftButton || !same) return;
  const int row = index.row();
  if (model_.kindAt(row) == Kind::file) {
    const File file = model_.fileAt(row);
    if (file.isImporting()) return;
    // The callbacks may change the list: they run on a copy.
    const DesktopFileListItem::Props props = delegate_->factory().fileProps(file);
    const auto& callback = pressedOnThumbnail_ ? props.onThumbnailTap : props.onTap;
    if (callback) callback();
  } else if (model_.kindAt(row) == Kind::pending) {
    const PendingItem item = model_.pendingAt(row);
    // The retry icon works even on a pending row that is otherwise not clickable. Both ways run
    // the same onTap.
    const bool onRetry = onChild(index, pendingRetryIcon, pos);
    if (!onRetry && !PendingRowLook::of(item).isClickable) return;
    const DesktopPendingItemWidget::Props props = delegate_->factory().pendingProps(item, model_.isLastPending(row));
    if (props.onTap) props.onTap();
  }
}

// A double click begins with an ordinary click, so the row's tap callback has already run once
// when the rename starts.
void SidebarFileList::mouseDoubleClickEvent(QMouseEvent* event) {
  QListView::mouseDoubleClickEvent(event);
  const QModelIndex index = indexAt(event->position().toPoint());
  if (event->button() != Qt::LeftButton || !index.isValid() || model_.kindAt(index.row()) != Kind::file) return;
  const File& file = model_.fileAt(index.row());
  if (!file.isImporting()) renameFile(file.id);
}

void SidebarFileList::renameFile(const QString& fileId) {
  const QModelIndex index = indexOfKey(QStringLiteral("fileRow_") + fileId);
  if (!index.isValid() || model_.fileAt(index.row()).isImporting()) return;
  // Asking again for the row being edited must not rebuild the editor, or the text typed so far
  // would be lost.
  if (editor_ && editorIndex_ == index) return;
  closeEditor();
  DesktopFileListItem::Props props = delegate_->factory().fileProps(model_.fileAt(index.row()));
  auto* editor = delegate_->factory().makeFileRow(std::move(props));
  editor->setObjectName(QStringLiteral("fileRow_") + fileId);
  editor_ = editor;
  editorIndex_ = index;
  // The view takes ownership of the editor and keeps it over the row's place.
  setIndexWidget(index, editor);
  connect(editor, &DesktopFileListItem::editingEnded, this, [this, editor] {
    // Not from inside the editor's own call.
    QMetaObject::invokeMethod(
        this, [this, editor] {
          // Another rename may have started before this queued call runs. The old pointer is only
          // compared, not followed, so an ended editor cannot close its successor.
          if (editor_ == editor) closeEditor();
        },
        Qt::QueuedConnection);
  });
  // Starts last, once the editor is in place and its end signal is connected.
  editor->renameFile();
}

void SidebarFileList::closeEditor() {
  if (!editor_) return;
  DesktopFileListItem* editor = editor_;
  // Cleared before the widget is removed, so a nested call during the removal returns at once.
  editor_ = nullptr;
  if (editorIndex_.isValid()) {
    setIndexWidget(editorIndex_, nullptr);  // deletes it
  } else {
    // With the row gone there is no index to remove the widget through, so it is deleted later
    // from the event loop.
    editor->deleteLater();
  }
  editorIndex_ = QPersistentModelIndex();
}

QMenu* SidebarFileList::buildContextMenu(const QModelIndex& index) {
  if (!index.isValid()) return nullptr;
  const int row = index.row();
  // A row widget of its own: the menu's actions outlive any redraw of the list.
  delete menuRow_.data();
  // Stays null for rows such as spinners, and then no menu opens.
  QMenu* menu = nullptr;
  if (model_.kindAt(row) == Kind::file) {
    const File& file = model_.fileAt(row);
    if (DesktopFileListItem::menuEntries(file).isEmpty()) return nullptr;
    DesktopFileListItem::Props props = delegate_->factory().fileProps(file);
    // The widget behind the menu is hidden, so renaming inside it would show nothing. The action
    // goes to the list's own editor instead, by id, because the row may have moved by the time it
    // is chosen.
    props.onRename = [this, id = file.id] { renameFile(id); };
    auto* widget = delegate_->factory().makeFileRow(std::move(props));
    menuRow_ = widget;
    widget->setParent(this);
    widget->hide();
    menu = widget->buildContextMenu();
  } else if (model_.kindAt(row) == Kind::pending) {
    auto* widget = new DesktopPendingItemWidget(
        delegate_->factory().pendingProps(model_.pendingAt(row), model_.isLastPending(row)), this);
    widget->hide();
    menuRow_ = widget;
    menu = widget->buildContextMenu();
  }
  return menu;
}

void SidebarFileList::contextMenuEvent(QContextMenuEvent* event) {
  // Forwarded from the viewport, in its coordinates.
  QMenu* menu = buildContextMenu(indexAt(event->pos()));
  if (!menu) return;
  // popup returns at once, so the menu has to delete itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

void SidebarFileList::wheelEvent(QWheelEvent* event) {
  // Touchpads report exact pixels, which are preferred; a plain wheel reports only angle steps,
  // 120 for a usual notch, which the divisor scales down.
  const int dy = event->pixelDelta().isNull() ? event->angleDelta().y() / M::wheelStepDivisor : event->pixelDelta().y();
  // Pulling down at the top of the list, beyond its start.
  if (dy > 0 && verticalScrollBar()->value() == 0 && view_ != SidebarListPlan::View::empty) {
    // Small steps add up: with a trigger of 60, steps of 24 give 24, 48 and 72, and the third asks
    // for the refresh. The sum then restarts, and no new request goes out while a refresh runs.
    pull_ += dy;
    if (pull_ >= M::pullToRefreshTrigger && !refreshing_) {
      pull_ = 0;
      emit refreshRequested();
    }
    event->accept();
    return;
  }
  // Scrolling the other way abandons a half-finished pull.
  if (dy < 0) pull_ = 0;
  QListView::wheelEvent(event);
}

}  // namespace app
