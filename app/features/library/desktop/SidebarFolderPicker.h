#pragma once

#include "features/library/desktop/SidebarFolderPickerItem.h"
#include "services/models/Folder.h"
#include "features/library/desktop/SidebarMenuEntry.h"
#include "features/library/desktop/SidebarPopupMenu.h"
#include "widgets/AnimationController.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace app {

class LibraryProvider;
class SidebarFolderPickerItem;
class SidebarMenuEntry;
class SidebarPopupMenu;
class TeamProvider;

// The open folder's name under the sidebar's header; a click opens a menu of
// the system folders and the team's folders, with "New Folder" at its foot.
class SidebarFolderPicker : public QWidget {
  Q_OBJECT

 public:
  using OnFolderSelected = std::function<void(const Folder& folder)>;

  // `onChangeIcon` empty: the menu has no "Change Icon".
  SidebarFolderPicker(LibraryProvider& library, const TeamProvider& teams, OnFolderSelected onFolderSelected,
                      QWidget* parent = nullptr, OnFolderSelected onChangeIcon = {});
  ~SidebarFolderPicker() override;

  // Every redraw of the sidebar. An open menu takes renamed folders in place.
  void setFolders(QList<Folder> folders, std::optional<Folder> selected, QString label);

  // The menu is as wide as the label, kept between 200 and 300.
  static int menuWidth(int labelWidth);
  static int menuMaxHeight(int windowHeight);

  QString label() const { return label_; }
  bool isOpen() const { return open_; }
  SidebarPopupMenu* menu() const { return menu_; }
  QList<SidebarFolderPickerItem*> items() const;
  SidebarMenuEntry* newFolderItem() const { return newFolderItem_; }
  qreal chevronTurn() const { return chevron_.value(); }

  void toggleDropdown();
  void openDropdown();
  void closeDropdown();
  QCoro::Task<> showAddFolderDialog();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QWidget* buildMenuContent();
  void updateItems();

  LibraryProvider& library_;
  const TeamProvider& teams_;
  OnFolderSelected onFolderSelected_;
  OnFolderSelected onChangeIcon_;
  QList<Folder> folders_;
  std::optional<Folder> selected_;
  QString label_;
  bool open_ = false;
  QPointer<SidebarPopupMenu> menu_;
  QList<QPointer<SidebarFolderPickerItem>> items_;
  QPointer<SidebarMenuEntry> newFolderItem_;
  AnimationController chevron_;
};

}  // namespace app
