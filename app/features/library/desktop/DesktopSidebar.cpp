/*
 * Builds the library's left column once and afterwards refills it from the current state. Change
 * signals of the providers and of the fetch controller lead to rebuild(), which hands the picker
 * its folders and the list a plan with its marks. User input goes the other way: callbacks set in
 * the constructor pass it to the fetch controller, the library or the pending-item coroutines
 * instead of altering the list directly. Loading for the selected team is queued rather than run
 * on the spot. An animation fades the contents and the painted ground together when the
 * application stops being active.
 */
#include "features/library/desktop/DesktopSidebar.h"

#include "features/library/LibraryMetrics.h"
#include "services/models/FolderIds.h"
#include "features/library/LibraryProvider.h"
#include "features/library/desktop/DesktopUserProfile.h"
#include "features/library/desktop/SidebarFileList.h"
#include "features/library/desktop/SidebarMenuEntry.h"
#include "features/library/desktop/SidebarPopupMenu.h"
#include "features/library/desktop/SidebarFolderPicker.h"
#include "features/library/desktop/SidebarNewItemActions.h"
#include "features/library/desktop/SidebarNewItemButton.h"
#include "features/library/desktop/SidebarSearchField.h"
#include "features/library/pending/PendingItemRetry.h"
#include "features/library/widgets/FolderIconSheet.h"
#include "features/library/rows/PendingItemActionsDialog.h"
#include "features/team/TeamProvider.h"
#include "features/upload/UploadProvider.h"
#include "utils/Clock.h"
#include "widgets/IconButton.h"
#include "widgets/ThemeController.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace app {

using M = LibraryMetrics::LibraryLayout;

namespace {

Folder systemFolder(const QString& id, const QString& name, const QString& teamId, const QDateTime& now) {
  Folder f;
  f.id = id;
  f.name = name;
  f.setProvider(QStringLiteral("system"));
  f.teamId = teamId;
  f.ownerId = QString();
  f.spaceId = QString();
  f.createdAt = IsoDateTime::fromQDateTime(now);
  return f;
}

// Runs a coroutine that owns a share of its target, so the target outlives the sidebar if need be.
template <typename Run>
QCoro::Task<> keepingAlive(std::shared_ptr<PendingItemRetry> retry, PendingItem item, Run run) {
  // retry and item are copies in the coroutine's frame, so the reference given to run stays valid
  // across the co_await even when the sidebar has dropped its own share.
  auto running = run(*retry, item);
  co_await running;
}

}  // namespace

QList<Folder> DesktopSidebar::systemFolders(const QString& teamId, const QDateTime& now) {
  return {systemFolder(FolderIds::recents, QStringLiteral("Recents"), teamId, now),
          systemFolder(FolderIds::privateFolder, QStringLiteral("My Recordings"), teamId, now),
          systemFolder(FolderIds::shared, QStringLiteral("Shared with Me"), teamId, now)};
}

QList<Folder> DesktopSidebar::pickerFolders(const QString& teamId, const QList<Folder>& teamFolders,
                                            const QDateTime& now) {
  QList<Folder> all = systemFolders(teamId, now);
  all << teamFolders;
  return all;
}

QString DesktopSidebar::pickerLabel(const std::optional<Folder>& selected, const QList<Folder>& teamFolders) {
  if (!selected) return QStringLiteral("Recents");
  for (const Folder& f : teamFolders) {
    if (f.id == selected->id) return f.name;
  }
  // Reached for the system folders, which are not in teamFolders, and for a folder that has left
  // the list; the name the selection carries is then used.
  return selected->name;
}

// providers_ is declared before fetch_ and so is initialised first, which the fetch_ initialiser
// relies on. The copied struct holds references, so the providers themselves must outlive the
// sidebar.
DesktopSidebar::DesktopSidebar(const LibraryLayoutProviders& providers, QWidget* parent)
    : QWidget(parent), providers_(providers),
      fetch_(providers_.library, [this] { return currentTeamId(); }), activeFade_(M::inactiveFadeMs) {
  setObjectName(QStringLiteral("desktopSidebar"));
  newItemActions_ = std::make_unique<SidebarNewItemActions>(providers_);
  pendingRetry_ = std::make_shared<PendingItemRetry>(providers_.library, providers_.teams, providers_.messenger,
                                                    providers_.api, this);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  // The contents sit in an inner widget so that the opacity effect can cover them alone; the
  // sidebar paints its own ground and right-hand line outside it.
  column_ = new QWidget;
  column_->setObjectName(QStringLiteral("sidebarColumn"));
  outer->addWidget(column_);
  auto* layout = new QVBoxLayout(column_);
  layout->setContentsMargins(M::sidebarPaddingX, 0, M::sidebarPaddingX, 0);
  layout->setSpacing(M::sidebarGap);

  header_ = new QWidget;
  header_->setObjectName(QStringLiteral("sidebarHeader"));
  header_->setFixedHeight(M::headerHeight);
  auto* headerRow = new QHBoxLayout(header_);
  headerRow->setContentsMargins(0, 0, 0, 0);
  headerRow->setSpacing(M::headerGap);
  headerRow->addStretch(1);
  newItem_ = new SidebarNewItemButton(*newItemActions_);
  deleteButton_ = new IconButton(Glyph::trash, QStringLiteral("Delete"));
  deleteButton_->setObjectName(QStringLiteral("selectionDeleteButton"));
  moveButton_ = new IconButton(Glyph::moveTo, QStringLiteral("Move to Folder"));
  moveButton_->setObjectName(QStringLiteral("selectionMoveButton"));
  headerRow->addWidget(newItem_);
  headerRow->addWidget(deleteButton_);
  headerRow->addWidget(moveButton_);
  layout->addWidget(header_);

  SidebarFolderPicker::OnFolderSelected changeIcon;
  // tags may be null. changeIcon then stays empty, and the dereference inside the lambda is
  // reached only when it was set.
  if (providers_.tags) {
    changeIcon = [this](const Folder& folder) {
      FolderIconSheet::present(this, folder, *providers_.tags, providers_.settings);
    };
  }
  picker_ = new SidebarFolderPicker(
      providers_.library, providers_.teams, [this](const Folder& folder) { fetch_.selectFolder(folder); }, nullptr,
      changeIcon);
  layout->addWidget(picker_);

  search_ = new SidebarSearchField;
  search_->setOnChanged([this](const QString& text) { fetch_.onSearchChanged(text); });
  layout->addWidget(search_);

  SidebarFileList::RowFactory factory;
  factory.pendingProps = [this](const PendingItem& item, bool isLast) { return pendingProps(item, isLast); };
  factory.fileProps = [this](const File& file) { return fileProps(file); };
  factory.makeFileRow = [this](DesktopFileListItem::Props props) {
    return new DesktopFileListItem(std::move(props), providers_.library, providers_.teams);
  };
  list_ = new SidebarFileList(factory);
  connect(list_, &SidebarFileList::scrolled, this, [this](double offset, double end) { fetch_.onScroll(offset, end); });
  connect(list_, &SidebarFileList::refreshRequested, this, [this] { fetch_.refresh(); });
  layout->addWidget(list_, 1);

  auto* divider = new QWidget;
  divider->setObjectName(QStringLiteral("sidebarFooterDivider"));
  divider->setFixedHeight(M::separatorWidth);
  divider->setAutoFillBackground(true);
  layout->addWidget(divider);
  profile_ = new DesktopUserProfile(providers_.settings, providers_.library);
  layout->addWidget(profile_);
  layout->addSpacing(M::footerBottom);

  dim_ = new QGraphicsOpacityEffect(column_);
  dim_->setEnabled(false);
  column_->setGraphicsEffect(dim_);
  // Matches isAppActive_, which starts true, so the first change to inactive has a full 1 to fade
  // down from.
  activeFade_.setValue(1);
  // One tick serves two paints: the effect dims the column, and update() repaints the ground,
  // which the effect does not reach.
  activeFade_.setOnTick([this] {
    const qreal opacity = shownOpacity();
    dim_->setOpacity(opacity);
    dim_->setEnabled(opacity < 1);  // the effect costs a repaint of the whole column
    update();
  });

  // Connected only after the children exist, since rebuild() uses the header buttons, the picker
  // and the list without null checks.
  fetch_.setOnChanged([this] { rebuild(); });
  connect(&providers_.library, &LibraryProvider::changed, this, &DesktopSidebar::rebuild);
  connect(&providers_.teams, &TeamProvider::changed, this, &DesktopSidebar::rebuild);
  connect(&providers_.uploads, &UploadProvider::changed, this, &DesktopSidebar::rebuild);
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this, divider] {
    QPalette p = divider->palette();
    p.setColor(QPalette::Window, ThemeController::current().colors.modalHairline);
    divider->setPalette(p);
    update();
    scheduleTeamLoading();
  });
  QPalette p = divider->palette();
  p.setColor(QPalette::Window, ThemeController::current().colors.modalHairline);
  divider->setPalette(p);
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) { setAppActive(state == Qt::ApplicationActive); });
  rebuild();
}

// Runs before the members go, so fetch_ is cancelled while the widgets that its change callback
// redraws still exist.
DesktopSidebar::~DesktopSidebar() { fetch_.cancel(); }

QString DesktopSidebar::currentTeamId() const { return providers_.teams.selectedTeamId(); }

QString DesktopSidebar::openFolderId() const { return providers_.library.currentFolderId(); }

SidebarListPlan DesktopSidebar::plan() const {
  SidebarListPlan::Inputs in;
  in.files = &providers_.library.files();
  in.pendingItems = providers_.library.pendingItems();
  in.uploads = providers_.uploads.activeUploads();
  in.imports = providers_.uploads.activeImports();
  in.openFolderId = openFolderId();
  in.searchQuery = fetch_.searchQuery();
  in.isRefreshing = fetch_.isRefreshing();
  in.isLoadingMore = providers_.library.isLoadingMore();
  return SidebarListPlan::make(in);
}

// Eases the animation value and maps 0 to 1 onto inactiveOpacity to 1. With inactiveOpacity at
// 0.5, an eased t of 0 gives 0.5, 0.5 gives 0.75 and 1 gives 1, so the column stays readable at
// its dimmest.
qreal DesktopSidebar::shownOpacity() const {
  const qreal t = AnimationController::transform(AnimationController::Curve::easeInOut, activeFade_.value());
  return M::inactiveOpacity + (1 - M::inactiveOpacity) * t;
}

DesktopFileListItem::Props DesktopSidebar::fileProps(const File& file) const {
  LibraryProvider* library = &providers_.library;
  DesktopFileListItem::Props props;
  props.file = file;
  props.isSelected = library->selectedFileId() == file.id;
  props.isChecked = library->isFileSelected(file.id);
  props.isCompact = library->isCompactMode();
  // The callbacks capture the id and the library pointer, not this, so they do not depend on the
  // sidebar still existing.
  const QString id = file.id;
  props.onTap = [library, id] {
    // The mode is read at the tap, not when the row was built: in selection mode a tap checks or
    // unchecks the file, otherwise it becomes the selected file.
    if (library->isSelectionMode()) {
      library->toggleFileSelection(id);
    } else {
      library->setSelectedFileId(id);
    }
  };
  props.onThumbnailTap = [library, id] { library->toggleFileSelection(id); };
  return props;
}

DesktopPendingItemWidget::Props DesktopSidebar::pendingProps(const PendingItem& item, bool isLast) {
  DesktopPendingItemWidget::Props props;
  props.item = item;
  props.isLast = isLast;
  props.onRetry = [this, item] { retryPendingItem(item); };
  props.onDelete = [this, item] { deletePendingItem(item); };
  props.onTap = [this, item] { tapPendingItem(item); };
  return props;
}

void DesktopSidebar::retryPendingItem(const PendingItem& item) {
  // The returned task is dropped: a QCoro task starts at once and runs to its end without an
  // owner, with the retry object held by its frame.
  keepingAlive(pendingRetry_, item, [](PendingItemRetry& r, PendingItem i) { return r.retry(i); });
}

void DesktopSidebar::deletePendingItem(const PendingItem& item) {
  keepingAlive(pendingRetry_, item, [](PendingItemRetry& r, PendingItem i) { return r.deleteItem(i); });
}

QCoro::Task<> DesktopSidebar::tapPendingItem(PendingItem item) {
  // The sidebar can be destroyed while the dialog is open, so it is reached through a guarded
  // pointer after the await. item is taken by value because of the same wait: a reference could
  // dangle.
  QPointer<DesktopSidebar> self(this);
  auto asking = PendingItemActionsDialog::show(this, item);
  const std::optional<PendingItemAction> action = co_await asking;
  if (self && action == PendingItemAction::retry) self->retryPendingItem(item);
}

void DesktopSidebar::rebuild() {
  LibraryProvider& library = providers_.library;
  const bool selecting = library.isSelectionMode();
  newItem_->setVisible(!selecting);
  deleteButton_->setVisible(selecting);
  moveButton_->setVisible(selecting);
  if (selecting) {
    // With nothing checked both buttons get an empty function, so no batch starts over an empty
    // list. Otherwise the ids are read again at the press, not captured here, so the batch covers
    // what is checked then.
    const bool any = !library.selectedFileIds().isEmpty();
    deleteButton_->setOnPressed(any ? std::function<void()>([this] {
      batch_.confirmAndDelete(this, providers_.library, providers_.teams, providers_.library.selectedFileIds());
    })
                                    : std::function<void()>());
    moveButton_->setOnPressed(any ? std::function<void()>([this] {
      batch_.moveToFolder(this, providers_.library, providers_.teams, providers_.library.selectedFileIds());
    })
                                  : std::function<void()>());
  }
  const QString teamId = currentTeamId();
  picker_->setFolders(pickerFolders(teamId, library.folders().data, Clock::current().now()), library.selectedFolder(),
                      pickerLabel(library.selectedFolder(), library.folders().data));
  list_->setRefreshing(fetch_.isRefreshing());
  SidebarListModel::FileMarks marks;
  marks.selectedFileId = library.selectedFileId();
  marks.checkedIds = library.selectedFileIds();
  marks.isCompact = library.isCompactMode();
  list_->showPlan(plan(), marks);
}

void DesktopSidebar::setAppActive(bool active) {
  // Moves between inactive states, such as hidden and suspended, arrive as false again and must
  // not restart the fade.
  if (isAppActive_ == active) return;
  isAppActive_ = active;
  if (active) {
    activeFade_.forward();
  } else {
    activeFade_.reverse();
  }
}

void DesktopSidebar::scheduleTeamLoading() {
  // With the QPointer and this as the call's context, a sidebar destroyed before the queued call
  // runs is not touched.
  QPointer<DesktopSidebar> self(this);
  // After the frame, and only while the sidebar is still shown.
  QMetaObject::invokeMethod(
      this, [self] {
        if (self && self->isVisible()) self->fetch_.loadForSelectedTeam();
      },
      Qt::QueuedConnection);
}

void DesktopSidebar::showEvent(QShowEvent*) {
  // Only the first show queues a load here; showing the sidebar again after a hide does not.
  if (shownOnce_) return;
  shownOnce_ = true;
  scheduleTeamLoading();
}

void DesktopSidebar::resizeEvent(QResizeEvent*) {
  // A resize that comes before the first show is ignored, as showEvent() queues the first load
  // itself.
  if (shownOnce_) scheduleTeamLoading();
}

void DesktopSidebar::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter p(this);
  // A translucent ground, half as strong while the app is in the background.
  p.fillRect(rect(), Theme::faded(theme.colors.modalBackground, shownOpacity()));
  // Drawn after the ground and at full strength in both states, along the right edge: at a width
  // of 280 and a line of 1 it covers x = 279.
  p.fillRect(QRect(width() - M::separatorWidth, 0, M::separatorWidth, height()), theme.colors.modalHairline);
}

}  // namespace app
