#pragma once

#include "features/library/desktop/SidebarNewItemActions.h"
#include "features/library/desktop/SidebarMenuEntry.h"
#include "features/library/desktop/SidebarPopupMenu.h"
#include "widgets/Glyph.h"

#include <QList>
#include <QPointer>
#include <QWidget>

namespace app {

class IconButton;
class SidebarMenuEntry;
class SidebarPopupMenu;

// The "+" button at the right end of the sidebar's header and its menu of
// the six ways to add something to the library.
class SidebarNewItemButton : public QWidget {
  Q_OBJECT

 public:
  struct Entry {
    SidebarNewItemActions::Action action;
    QString label;
    Glyph icon;
    bool isDisabled = false;
  };

  // The menu's entries in order; a busy recording mode disables the other kind.
  static QList<Entry> entries(bool screenBusy, bool audioBusy);

  SidebarNewItemButton(SidebarNewItemActions& actions, QWidget* parent = nullptr);
  ~SidebarNewItemButton() override;

  bool isOpen() const { return open_; }
  SidebarPopupMenu* menu() const { return menu_; }
  IconButton* face() const { return face_; }
  QList<SidebarMenuEntry*> entryWidgets() const;

  void toggleDropdown();
  void openDropdown();
  void closeDropdown();

 private:
  QWidget* buildMenuContent();

  SidebarNewItemActions& actions_;
  IconButton* face_ = nullptr;
  bool open_ = false;
  QPointer<SidebarPopupMenu> menu_;
  QList<QPointer<SidebarMenuEntry>> entries_;
};

}  // namespace app
