#pragma once

#include "features/desktop_integration/TrayComponent.h"

#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>

namespace app {

// The tray component over QSystemTrayIcon and QMenu. Qt speaks
// StatusNotifierItem (menu exported over D-Bus) where the session has a
// watcher, else the XEmbed tray. A primary click pops the menu at the
// pointer; a secondary click is left to the host, which shows the menu
// itself. UI thread only.
class TrayIconComponent : public TrayComponent {
 public:
  // None when the desktop has no tray.
  static std::unique_ptr<TrayIconComponent> createIfAvailable();
  // A status-notifier host or an XEmbed tray is there now.
  static bool trayPresent();

  TrayIconComponent();
  ~TrayIconComponent() override;

  void setIcon(const QString& resource) override;
  void setMenu(const TrayMenu& items) override;
  void popUpContextMenu() override;
  void destroy() override;

  // The icon at the panel sizes, from a monochrome SVG resource.
  static constexpr int kPanelSizes[] = {16, 20, 22, 24, 32};
  static QIcon panelIcon(const QString& resource);

  QSystemTrayIcon* icon() const { return icon_; }
  QMenu* menu() const { return menu_; }

 private:
  // Deleted later: a click's own handler may destroy the icon.
  QPointer<QSystemTrayIcon> icon_;
  QPointer<QMenu> menu_;
  TrayMenu items_;
};

}  // namespace app
