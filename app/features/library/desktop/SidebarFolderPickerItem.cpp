/*
 * Turns the mouse and keyboard input on one folder entry into opening, renaming or deleting that
 * folder. A single click is held back for the double-click time, since a double click starts a
 * rename in a line edit laid over the label. editing_ marks an open field and saving_ a running
 * request, during which the edit can't be cancelled or sent twice. Renaming and deleting are
 * coroutines that can outlast the entry, so they keep what they need in locals and test a QPointer
 * before touching the entry again.
 */
#include "features/library/desktop/SidebarFolderPickerItem.h"

#include "features/library/LibraryMetrics.h"
#include "services/models/FolderIds.h"
#include "features/library/LibraryProvider.h"
#include "features/library/widgets/FolderDialogs.h"
#include "features/team/TeamProvider.h"
#include "utils/Clock.h"
#include "utils/Logger.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/DialogRoute.h"
#include "widgets/ThemeController.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include "widgets/ContextMenu.h"
#include <QMouseEvent>
#include <QTimer>

#include <exception>

namespace app {
namespace {

using M = LibraryMetrics::LibraryLayout;

Logger& log() {
  static Logger logger(QStringLiteral("DesktopSidebar"));
  return logger;
}

}  // namespace

// The base class is initialised first, so it reads props.folder.name before props is moved into
// props_. The body must use props_, as props is empty-handed by then.
SidebarFolderPickerItem::SidebarFolderPickerItem(Props props, LibraryProvider& library, const TeamProvider& teams,
                                                 QWidget* parent)
    : SidebarMenuEntry(props.folder.name, {}, parent), props_(std::move(props)), library_(library), teams_(teams) {
  setObjectName(QStringLiteral("folderItem_") + props_.folder.id);
  setLook({std::nullopt, props_.isFirst, false, props_.isSelected, props_.isSelected});
  editor_ = new QLineEdit(this);
  editor_->setObjectName(QStringLiteral("folderRenameField"));
  editor_->setFrame(false);
  editor_->hide();
  connect(editor_, &QLineEdit::returnPressed, this, [this] { saveEdit(); });
  connect(&ThemeController::instance(), &ThemeController::changed, this, &SidebarFolderPickerItem::applyEditorTheme);
}

void SidebarFolderPickerItem::applyEditorTheme() {
  // Text in place of the name, on the faint ground of a hovered entry.
  const Theme& theme = ThemeController::current();
  QPalette p = ThemeController::instance().palette();
  p.setColor(QPalette::Base, Theme::faded(theme.colors.text, M::menuHoverOpacity));
  p.setColor(QPalette::Text, theme.colors.text);
  editor_->setPalette(p);
  editor_->setFont(Theme::font(M::menuEntryTextSize, QFont::Medium));
}

SidebarFolderPickerItem::~SidebarFolderPickerItem() { qApp->removeEventFilter(this); }

// An open field keeps the text typed so far; saveEdit then compares that text with the new name.
void SidebarFolderPickerItem::setFolder(const Folder& folder) {
  props_.folder = folder;
  setLabel(folder.name);  // hidden under the editor while one is open
}

bool SidebarFolderPickerItem::isSystemFolder(const QString& id) {
  return id == FolderIds::recents || id == FolderIds::privateFolder || id == FolderIds::shared;
}

// Lists the same entries in the same order as buildContextMenu, which doesn't call this, so a
// change to one needs the same change in the other. An ordinary folder without icon change gives
// "Rename", a separator and "Delete".
QStringList SidebarFolderPickerItem::contextMenuEntries(const QString& folderId, bool canChangeIcon) {
  if (isSystemFolder(folderId)) return {};
  QStringList entries;
  if (canChangeIcon) entries << QStringLiteral("Change Icon");
  return entries << QStringLiteral("Rename") << QString() << QStringLiteral("Delete");
}

bool SidebarFolderPickerItem::isSelectedEntry(const QString& folderId, const std::optional<Folder>& selected) {
  return selected ? folderId == selected->id : folderId == FolderIds::recents;
}

std::optional<QString> SidebarFolderPickerItem::nameToSend(const QString& text, const QString& currentName) {
  const QString name = text.trimmed();
  // With the current name "Demos", the input " Demos " is trimmed to the same text and sends
  // nothing, while "demos" counts as a new name because the comparison respects case.
  if (name.isEmpty() || name == currentName) return std::nullopt;
  return name;
}

QString SidebarFolderPickerItem::deleteConfirmationText(const QString& name) {
  return FolderDialogs::deleteConfirmationText(name);
}

QString SidebarFolderPickerItem::deleteFailureText(const QString& name, const QString& failure) {
  return QStringLiteral("Failed to delete folder \"%1\": %2").arg(name, failure);
}

QString SidebarFolderPickerItem::teamId() const { return teams_.selectedTeamId(); }

void SidebarFolderPickerItem::mouseReleaseEvent(QMouseEvent* event) {
  // A double click ends with a second release. While a rename is open, editing_ swallows it; on a
  // system folder startEditing does nothing, so that release starts the wait anew and the folder
  // still opens.
  if (editing_ || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  // A second click may follow: the click waits for the double-click time.
  pendingClick_ = Clock::current().singleShot(std::chrono::milliseconds(QApplication::doubleClickInterval()), [this] {
    if (props_.onClick) props_.onClick();
    if (props_.closeMenu) props_.closeMenu();
  });
}

void SidebarFolderPickerItem::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The first click of the pair is already waiting; left alone, it would open the folder and close
  // the menu in the middle of the rename.
  pendingClick_.cancel();
  startEditing();
}

void SidebarFolderPickerItem::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = buildContextMenu();
  if (!menu) return;
  // buildContextMenu leaves ownership to its caller, so the menu is told here to delete itself
  // once closed.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

QMenu* SidebarFolderPickerItem::buildContextMenu() {
  if (isSystemFolder(props_.folder.id)) return nullptr;
  auto* menu = new ContextMenu(this);
  menu->setObjectName(QStringLiteral("folderContextMenu"));
  if (props_.onChangeIcon) {
    // The action gets its own copy of the callback and doesn't read props_ when it is triggered.
    const std::function<void()> changeIcon = props_.onChangeIcon;
    menu->addAction(QStringLiteral("Change Icon"), this, [changeIcon] { changeIcon(); });
  }
  menu->addAction(QStringLiteral("Rename"), this, [this] { startEditing(); });
  menu->addSeparator();
  menu->addAction(QStringLiteral("Delete"), this, [this] { showDeleteConfirmation(); });
  return menu;
}

void SidebarFolderPickerItem::resizeEvent(QResizeEvent*) { editor_->setGeometry(labelRect()); }

void SidebarFolderPickerItem::startEditing() {
  if (isSystemFolder(props_.folder.id)) return;
  editing_ = true;
  applyEditorTheme();
  editor_->setText(props_.folder.name);
  editor_->setGeometry(labelRect());
  editor_->show();
  // The filter sits on the application because a press on any other widget must end the edit, and
  // such a press would not reach this entry. endEditing takes it off again.
  qApp->installEventFilter(this);
  update();
  QPointer<QLineEdit> field(editor_);
  QTimer::singleShot(0, editor_, [field] {  // after the frame
    if (!field) return;
    field->setFocus();
    field->selectAll();
  });
}

// The common way out of an edit, cancelled, unchanged or sent. It also resets saving_ and the
// read-only state, so the next edit starts with a field that accepts typing.
void SidebarFolderPickerItem::endEditing() {
  editing_ = false;
  saving_ = false;
  editor_->setReadOnly(false);
  editor_->hide();
  qApp->removeEventFilter(this);
  update();
}

void SidebarFolderPickerItem::cancelEdit() {
  if (editing_ && !saving_) endEditing();
}

bool SidebarFolderPickerItem::eventFilter(QObject* watched, QEvent* event) {
  if (editing_ && !saving_ && event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // The press may belong to any widget, so its global position is mapped into the field. A press
    // inside the field only moves the cursor; one outside drops the typed text and still travels
    // on to its target unless the base class stops it.
    const QPoint at = editor_->mapFromGlobal(mouse->globalPosition().toPoint());
    if (!editor_->rect().contains(at)) cancelEdit();
  }
  return SidebarMenuEntry::eventFilter(watched, event);
}

QCoro::Task<> SidebarFolderPickerItem::saveEdit() {
  // A second Enter while the request runs ends here, so one edit sends one rename.
  if (!editing_ || saving_) co_return;
  const std::optional<QString> name = nameToSend(editor_->text(), props_.folder.name);
  if (!name) {
    endEditing();
    co_return;
  }
  QPointer<SidebarFolderPickerItem> self(this);
  saving_ = true;
  editor_->setReadOnly(true);  // the field stays while the request runs
  // The request works on locals of the coroutine, since setFolder may replace props_.folder or the
  // entry may vanish before the answer arrives.
  const QString folderId = props_.folder.id;
  const QString team = teamId();
  const QString newName = *name;
  auto renaming = library_.renameFolder(folderId, newName, team);
  const bool renamed = co_await renaming;
  if (!self) co_return;
  // The field closes on failure as well; the typed name is then dropped and the label shows the
  // folder's current name.
  endEditing();
  if (renamed) {
    showToast(QStringLiteral("Folder renamed successfully"));
  } else {
    showToast(QStringLiteral("Failed to rename folder"), true);
  }
}

QCoro::Task<> SidebarFolderPickerItem::showDeleteConfirmation() {
  QPointer<SidebarFolderPickerItem> self(this);
  const QString name = props_.folder.name;
  const QString team = teamId();
  // Taken before the question is asked, because the selection may change while the dialog is open.
  // performFolderDeletion compares against this earlier choice.
  const std::optional<QString> selectedIdThen =
      library_.selectedFolder() ? std::optional(library_.selectedFolder()->id) : std::nullopt;
  auto asking = FolderDialogs::confirmDelete(this, name);
  const bool confirmed = co_await asking;
  if (!self) co_return;
  const std::function<void()> closeMenu = props_.closeMenu;
  // The menu closes after a refusal too, not just after a confirmed deletion.
  if (closeMenu) closeMenu();
  if (confirmed) performFolderDeletion(team, selectedIdThen);  // runs on after the menu
}

QCoro::Task<> SidebarFolderPickerItem::performFolderDeletion(QString team, std::optional<QString> selectedIdThen) {
  QPointer<SidebarFolderPickerItem> self(this);
  // From the wait onwards the coroutine uses this reference and its own copies, not the members,
  // as the entry may be destroyed with its menu before the deletion is done.
  LibraryProvider& library = library_;
  const QString folderId = props_.folder.id;
  const QString name = props_.folder.name;
  try {
    auto deleting = library.deleteFolder(folderId, team);
    const bool deleted = co_await deleting;
    // Only the folder that was open at the time of the question sends the user back to recents. An
    // empty optional equals no id, so with nothing selected the current view stays.
    if (deleted && selectedIdThen == folderId) {
      library.setSelectedFolder(std::nullopt);
      library.fetchFiles(team, FolderIds::recents);  // runs on by itself
    }
  } catch (const std::exception& e) {
    log().warning(QStringLiteral("Folder deletion failed: ") + QString::fromUtf8(e.what()));
    // The failure is logged in any case, but the toast needs a living entry to find its window.
    if (self) self->showToast(deleteFailureText(name, QString::fromUtf8(e.what())), true);
  }
}

void SidebarFolderPickerItem::showToast(const QString& message, bool isError) {
  FolderDialogs::showToast(this, message, isError);
}

}  // namespace app
