/*
 * Lists Recents, two system folders and the team's folders, and lets the user open, rename, delete
 * or re-icon them. Rows are not edited in place: the handlers change provider or sheet state, and
 * refresh() builds the whole list again from the library, tags, settings, `visible_` and
 * `loadingId_`. The actions run as coroutines nobody waits for, so after a wait they check a weak
 * pointer to `alive_` before they use the sheet. Opening a folder ends in closeRequested, which
 * present() turns into popping the modal; the other actions leave the sheet open.
 */
#include "features/library/widgets/FoldersSheet.h"

#include "features/library/FolderIconHelper.h"
#include "features/library/LibraryMetrics.h"
#include "services/models/FolderIds.h"
#include "features/library/LibraryProvider.h"
#include "features/library/widgets/DesktopAddFolderDialog.h"
#include "features/library/widgets/FolderDialogs.h"
#include "features/library/widgets/FolderIconSheet.h"
#include "features/library/widgets/FoldersSheetList.h"
#include "features/settings/SettingsProvider.h"
#include "features/tags/TagsProvider.h"
#include "features/tags/UseTags.h"
#include "features/team/TeamProvider.h"
#include "theme.h"
#include "utils/Clock.h"
#include "utils/Logger.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/DesktopModalTextField.h"
#include "widgets/DialogRoute.h"
#include "widgets/ThemeController.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace app {
namespace {

using M = LibraryMetrics::FoldersSheet;

const Logger& logger() {
  static const Logger log(QStringLiteral("FoldersSheet"));
  return log;
}

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace

FoldersSheet::FoldersSheet(Services services, QWidget* parent) : QWidget(parent), services_(services) {
  setObjectName(QStringLiteral("foldersSheet"));
  const Theme& theme = ThemeController::current();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(M::gap);

  auto* header = new QHBoxLayout;
  auto* title = new QLabel(QStringLiteral("Folders"), this);
  title->setObjectName(QStringLiteral("foldersSheetTitle"));
  title->setFont(theme.text.titleLarge.font());
  QPalette p = title->palette();
  p.setColor(QPalette::WindowText, theme.colors.text);
  title->setPalette(p);
  header->addWidget(title, 1);
  auto* newButton = new QPushButton(QStringLiteral("New"), this);
  newButton->setObjectName(QStringLiteral("foldersSheetNewButton"));
  newButton->setFlat(true);
  newButton->setCursor(Qt::PointingHandCursor);
  newButton->setFont(Theme::font(M::nameText, QFont::DemiBold));
  newButton->setStyleSheet(QStringLiteral("QPushButton{border:none;color:%1;}").arg(theme.colors.primary.name()));
  connect(newButton, &QPushButton::clicked, this, [this] { openNewFolder(); });
  header->addWidget(newButton);
  column->addLayout(header);

  FoldersSheetList::Handlers handlers;
  handlers.open = [this](const QString& id) { openFolder(id); };
  // The folder is looked up when the action runs, and an id the library no longer holds is
  // ignored.
  handlers.act = [this](const QString& id, FoldersSheetList::Action action) {
    const std::optional<Folder> folder = teamFolder(id);
    if (!folder) return;
    switch (action) {
      case FoldersSheetList::Action::changeIcon: openIconSheet(*folder); break;
      case FoldersSheetList::Action::rename: openRenameSheet(*folder); break;
      case FoldersSheetList::Action::remove: confirmDelete(*folder); break;
    }
  };
  list_ = new FoldersSheetList(std::move(handlers));
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("foldersSheetScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Window and base colours are cleared so that the surface behind the sheet shows through the
  // scroll area.
  QPalette clear = scroll->palette();
  clear.setColor(QPalette::Window, Qt::transparent);
  clear.setColor(QPalette::Base, Qt::transparent);
  scroll->setPalette(clear);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setWidget(list_);
  column->addWidget(scroll, 1);

  // Fades in as it opens.
  auto* fade = new QGraphicsOpacityEffect(scroll);
  // Set to 0 before the first paint, so the list does not flash at full strength before the
  // animation begins. The effect sits on the scroll area alone; the header shows at once.
  fade->setOpacity(0);
  scroll->setGraphicsEffect(fade);
  auto* fadeIn = new QPropertyAnimation(fade, "opacity", this);
  fadeIn->setDuration(M::fadeInMs);
  fadeIn->setStartValue(0.0);
  fadeIn->setEndValue(1.0);
  fadeIn->setEasingCurve(QEasingCurve::OutCubic);
  fadeIn->start(QAbstractAnimation::DeleteWhenStopped);

  // The rows draw on all three: folders and selection come from the library, icons from the tags
  // and settings. A change in one of them rebuilds the list.
  connect(&services_.library, &LibraryProvider::changed, this, [this] { refresh(); });
  connect(&services_.settings, &SettingsProvider::changed, this, [this] { refresh(); });
  connect(&services_.tags, &TagsProvider::changed, this, [this] { refresh(); });
  refresh();
}

// Coroutines hold weak pointers to `alive_`, which expire once the sheet's members are destroyed.
// `closed_` covers the teardown itself: a refresh() arriving then returns before it touches the
// list.
FoldersSheet::~FoldersSheet() {
  closed_ = true;
  *alive_ = false;
}

QString FoldersSheet::currentTeamId() const { return services_.teams.selectedTeamId(); }

// Builds the Folder that openFolder() selects for a system row. Any id but the private one is
// named "Shared with Me", so callers must pass one of those two.
Folder FoldersSheet::systemFolder(const QString& id) const {
  Folder f;
  f.id = id;
  f.name = id == FolderIds::privateFolder ? QStringLiteral("My Recordings") : QStringLiteral("Shared with Me");
  f.setProvider(QStringLiteral("system"));
  f.teamId = currentTeamId();
  f.ownerId = QString();
  f.spaceId = QString();
  return f;
}

// Returns a copy, so a coroutine can keep it across a wait while the library's own list changes.
std::optional<Folder> FoldersSheet::teamFolder(const QString& id) const {
  for (const Folder& f : services_.library.folders().data) {
    if (f.id == id) return f;
  }
  return std::nullopt;
}

QList<FoldersSheet::Row> FoldersSheet::rows() const {
  const std::optional<Folder>& open = services_.library.selectedFolder();
  const QList<Folder>& folders = services_.library.folders().data;
  const UseTags tags(services_.tags, services_.settings);
  const FolderIconHelper icons(tags);  // keeps a reference
  auto row = [&](const QString& id, const QString& name, std::variant<Glyph, FolderIconData> icon, bool selected) {
    Row r;
    r.id = id;
    r.name = name;
    r.icon = std::move(icon);
    r.selected = selected;
    r.loading = loadingId_ == id;
    return r;
  };
  QList<Row> out;
  // No selected folder means Recents, so this row is the selected one while `open` is empty.
  out << row(FolderIds::recents, QStringLiteral("Recents"), Glyph::clock, !open);
  out << row(FolderIds::privateFolder, QStringLiteral("My Recordings"), Glyph::person,
             open && open->id == FolderIds::privateFolder);
  out << row(FolderIds::shared, QStringLiteral("Shared with Me"), Glyph::team, open && open->id == FolderIds::shared);
  // Dividers sit between rows, not after the last. With two team folders there are five rows and
  // the first four carry one; with no team folder the third row is the last and goes without.
  out[0].dividerAfter = true;
  out[1].dividerAfter = true;
  out[2].dividerAfter = !folders.isEmpty();
  for (int i = 0; i < folders.size(); ++i) {
    const Folder& f = folders.at(i);
    Row r = row(f.id, f.name, icons.getFolderIcon(f.id), open && open->id == f.id);
    r.teamFolder = true;
    // A folder without an entry counts as visible; only remove() writes false, to fold the row
    // away.
    r.visible = visible_.value(f.id, true);
    r.dividerAfter = i + 1 < folders.size();
    out << r;
  }
  return out;
}

void FoldersSheet::refresh() {
  if (closed_) return;
  list_->setRows(rows());
}

void FoldersSheet::toast(const QString& message, bool isError) {
  FolderDialogs::showToast(this, message, isError);
}

void FoldersSheet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events can come again, for example after the window was hidden, so the flag lets only the
  // first one start the fetch.
  if (openedOnce_) return;
  openedOnce_ = true;
  QPointer<FoldersSheet> self(this);
  QTimer::singleShot(0, this, [self] {  // after the first frame
    if (self) self->opened();
  });
}

QCoro::Task<> FoldersSheet::opened() {
  const QString team = currentTeamId();
  // Without a team there is nothing to fetch, and the list stays as the constructor filled it.
  if (team.isEmpty()) co_return;
  std::weak_ptr<bool> alive = alive_;
  auto fetch = services_.library.fetchFoldersByTeam(team);
  co_await fetch;
  if (alive.expired()) co_return;
  for (const Folder& f : services_.library.folders().data) visible_.insert(f.id, true);
  refresh();
}

// Recents selects no folder, a system row gets one from systemFolder(), and a team row gets the
// library's own. An unknown id stops before anything changes. The id is taken by value because it
// is still needed after the first wait.
QCoro::Task<> FoldersSheet::openFolder(QString rowId) {
  if (loadingId_) co_return;  // one at a time; every row waits
  std::weak_ptr<bool> alive = alive_;
  LibraryProvider& library = services_.library;
  const QString team = currentTeamId();
  const bool recents = rowId == FolderIds::recents;
  const bool system = rowId == FolderIds::privateFolder || rowId == FolderIds::shared;
  std::optional<Folder> folder = recents ? std::nullopt : system ? std::optional(systemFolder(rowId)) : teamFolder(rowId);
  if (!recents && !folder) co_return;
  loadingId_ = rowId;
  refresh();
  try {
    // The selection changes before the load and is not taken back if the load fails. Without a
    // team nothing is loaded and the sheet just closes.
    library.setSelectedFolder(folder);
    if (!team.isEmpty()) {
      if (system) {
        auto fetch = library.fetchFiles(team, rowId);
        co_await fetch;
      } else {
        auto load = library.loadFolderContents(team, folder);
        co_await load;
      }
    }
    // The receiver may destroy the sheet, hence the second check below before `loadingId_` is
    // cleared.
    if (!alive.expired()) emit closeRequested();
  } catch (const std::exception& e) {
    // Not this sheet's to handle: the app's error log has it; the sheet stays open.
    logger().severe(QStringLiteral("Opening the folder failed"), errorText(e));
  }
  if (alive.expired()) co_return;
  loadingId_.reset();
  refresh();
}

QCoro::Task<> FoldersSheet::rename(Folder folder, QString text) {
  // Text of blanks alone is dropped without a notice. Trimming serves this test only: " Trips " is
  // sent on with its blanks.
  if (text.trimmed().isEmpty()) co_return;
  std::weak_ptr<bool> alive = alive_;
  bool renamed = false;
  try {
    auto renaming = services_.library.renameFolder(folder.id, text, currentTeamId());  // blanks as typed
    renamed = co_await renaming;
  } catch (const std::exception& e) {
    // Logging is enough here: `renamed` is still false, so the failure toast below follows.
    logger().warning(QStringLiteral("Rename failed"), errorText(e));
  }
  if (alive.expired()) co_return;
  if (renamed) {
    toast(QStringLiteral("Folder renamed successfully"), false);
  } else {
    toast(QStringLiteral("Failed to rename folder"), true);
  }
}

// Hides the row, gives it time to collapse, then deletes; a failure brings the row back. Closing
// the sheet during the wait does not call the deletion off, which is why the library and the team
// id sit in locals and `this` is used after the wait only behind a check of `alive`.
QCoro::Task<> FoldersSheet::remove(Folder folder) {
  std::weak_ptr<bool> alive = alive_;
  LibraryProvider& library = services_.library;
  const QString team = currentTeamId();
  QPointer<QWidget> toastContext(window());
  logger().info(QStringLiteral("Preparing to delete folder with ID: %1, Team ID: %2").arg(folder.id, team));
  const std::optional<Folder>& open = library.selectedFolder();
  if (open && open->id == folder.id) library.setSelectedFolder(std::nullopt);  // the library falls back to Recents
  // Serves both ways to fail, a false answer and an exception. It checks `alive` itself, since the
  // sheet can be gone by then.
  auto comeBack = [this, alive, id = folder.id] {
    if (alive.expired()) return;
    visible_.insert(id, true);
    refresh();
  };
  try {
    visible_.insert(folder.id, false);
    refresh();
    auto collapse = Clock::current().sleep(std::chrono::milliseconds(M::collapseMs));
    co_await collapse;
    logger().info(QStringLiteral("Executing delete folder operation for ID: ") + folder.id);
    auto deleting = library.deleteFolder(folder.id, team);
    const bool deleted = co_await deleting;
    logger().info(QStringLiteral("Delete folder operation result: ") +
                  (deleted ? QStringLiteral("true") : QStringLiteral("false")));
    if (deleted) {
      if (!alive.expired()) toast(QStringLiteral("Folder deleted successfully"), false);
    } else {
      comeBack();
      if (!alive.expired()) toast(QStringLiteral("Failed to delete folder"), true);
    }
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Error deleting folder: ") + errorText(e));
    comeBack();
    if (!alive.expired()) toast(QStringLiteral("Failed to delete folder: ") + errorText(e), true);
  }
}

QCoro::Task<> FoldersSheet::confirmDelete(Folder folder) {
  std::weak_ptr<bool> alive = alive_;
  auto asking = FolderDialogs::confirmDelete(this, folder.name);
  const bool confirmed = co_await asking;
  if (alive.expired() || !confirmed) co_return;
  // Not awaited: the removal runs on by itself and reports by toast. Its folder is a copy, so it
  // does not depend on the library's list staying the same while the question is open.
  remove(folder);
}

void FoldersSheet::openRenameSheet(const Folder& folder) {
  auto* field = new DesktopModalTextField(QStringLiteral("Enter folder name"));
  field->setObjectName(QStringLiteral("renameFolderField"));
  field->setText(folder.name);
  auto* cancel = new DesktopModalCancelButton;
  cancel->setObjectName(QStringLiteral("renameFolderCancelButton"));
  auto* save = new DesktopModalActionButton(QStringLiteral("Save"));
  save->setObjectName(QStringLiteral("renameFolderSaveButton"));
  // "Save" and Return both answer with the typed text. An empty text is still a valid answer here;
  // rename() drops it.
  save->setOnPressed([save, field] { DialogRoute::pop(save, field->text()); });
  connect(field->lineEdit(), &QLineEdit::returnPressed, field, [field] { DialogRoute::pop(field, field->text()); });
  // The field is not in the modal yet, so focus waits for the event loop. With the field as
  // context, the call is dropped if the field is deleted first.
  QTimer::singleShot(0, field, [field] { field->lineEdit()->setFocus(); });
  std::weak_ptr<bool> alive = alive_;
  // The lambda captures nothing on purpose of lifetime: the closure is gone at the end of this
  // statement while the coroutine goes on, whereas parameters are copied into the coroutine's
  // frame. `self` is a plain pointer and is used after the wait only once `alive` has been
  // checked.
  [](FoldersSheet* self, std::weak_ptr<bool> alive, Folder folder, QWidget* field,
     QList<QWidget*> actions) -> QCoro::Task<> {
    auto asking = DesktopModal::show(self, QStringLiteral("Rename Folder"), field, actions);
    const QVariant answer = co_await asking;
    if (alive.expired() || !answer.isValid()) co_return;
    self->rename(folder, answer.toString());
  }(this, alive, folder, field, {cancel, save});
}

void FoldersSheet::openIconSheet(const Folder& folder) {
  QPointer<FoldersSheet> self(this);
  // Called after a successful save, when the icon sheet has already asked to close; this sheet may
  // be gone too, so it is reached through a weak pointer.
  FolderIconSheet::present(this, folder, services_.tags, services_.settings, [self] {
    if (self) self->refresh();
  });
}

void FoldersSheet::openNewFolder() { DesktopAddFolderDialog::show(this, services_.library, services_.teams); }

QCoro::Task<> FoldersSheet::present(QWidget* context, Services services) {
  auto* sheet = new FoldersSheet(services);
  // A floor of six row heights for the whole sheet, header included: with rows of 40 that is 240,
  // however few folders there are.
  sheet->setMinimumHeight(M::rowHeight * 6);
  connect(sheet, &FoldersSheet::closeRequested, sheet, [sheet] { DialogRoute::pop(sheet, true); });
  const QList<QWidget*> noActions;
  // The modal gets no title, as the sheet brings its own "Folders" header.
  auto shown = DesktopModal::show(context, QString(), sheet, noActions);
  co_await shown;
}

}  // namespace app
