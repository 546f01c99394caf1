#pragma once

#include "features/library/desktop/SidebarMenuEntry.h"
#include "services/models/Folder.h"
#include "utils/ClockTimer.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <optional>

class QLineEdit;
class QMenu;

namespace app {

class LibraryProvider;
class TeamProvider;

// One folder of the folder picker's menu: a click opens it, a double click
// renames it in place, a secondary click offers Rename and Delete. The
// system folders can be neither renamed nor deleted.
class SidebarFolderPickerItem : public SidebarMenuEntry {
  Q_OBJECT

 public:
  struct Props {
    Folder folder;
    bool isSelected = false;
    bool isFirst = false;
    std::function<void()> onClick;  // the picked folder, then the menu closes
    std::function<void()> closeMenu;
    std::function<void()> onChangeIcon;  // empty: no "Change Icon" entry
  };

  SidebarFolderPickerItem(Props props, LibraryProvider& library, const TeamProvider& teams, QWidget* parent = nullptr);
  ~SidebarFolderPickerItem() override;

  // "recents", "private" and "shared".
  static bool isSystemFolder(const QString& folderId);
  // The context menu's entries; an empty text is a separator.
  static QStringList contextMenuEntries(const QString& folderId, bool canChangeIcon = false);
  // The selected entry: its id is the selected folder's, or "recents" when none is.
  static bool isSelectedEntry(const QString& folderId, const std::optional<Folder>& selected);
  // The name a rename sends: trimmed; none when empty or unchanged.
  static std::optional<QString> nameToSend(const QString& text, const QString& currentName);
  static QString deleteConfirmationText(const QString& name);
  static QString deleteFailureText(const QString& name, const QString& failure);

  const Props& props() const { return props_; }
  // The same folder under a new name (a rename reloaded the list).
  void setFolder(const Folder& folder);
  bool isEditing() const { return editing_; }
  QLineEdit* editor() const { return editor_; }

  void startEditing();
  void cancelEdit();
  QCoro::Task<> saveEdit();
  QCoro::Task<> showDeleteConfirmation();
  QCoro::Task<> performFolderDeletion(QString teamId, std::optional<QString> selectedIdThen);
  // Built afresh each time; the caller owns it. Null for a system folder.
  QMenu* buildContextMenu();
  // A toast across the top of the window for 2 s.
  void showToast(const QString& message, bool isError = false);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool drawsLabel() const override { return !editing_; }

 private:
  void endEditing();
  void applyEditorTheme();
  QString teamId() const;

  Props props_;
  LibraryProvider& library_;
  const TeamProvider& teams_;
  bool editing_ = false;
  bool saving_ = false;
  QLineEdit* editor_ = nullptr;
  ClockTimer pendingClick_;
};

}  // namespace app
