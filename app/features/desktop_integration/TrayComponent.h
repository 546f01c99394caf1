#pragma once

#include "features/desktop_integration/TrayMenuItem.h"

#include <QString>

#include <functional>

namespace app {

// The desktop's status icon and the native menu behind it, as the tray uses
// them. Owned and called on the UI thread; the two event callbacks are
// called there too. Any operation may throw std::exception on failure.
class TrayComponent {
 public:
  enum class ButtonEvent { primaryDown, primaryUp, secondaryDown, secondaryUp };

  virtual ~TrayComponent() = default;

  // `resource` is a Qt resource path of a monochrome icon.
  virtual void setIcon(const QString& resource) = 0;
  // Replaces the whole menu.
  virtual void setMenu(const TrayMenu& items) = 0;
  // Shows the menu set last at the pointer, without raising the app.
  virtual void popUpContextMenu() = 0;
  // Removes the icon; nothing else is called afterwards.
  virtual void destroy() = 0;

  std::function<void(ButtonEvent)> onButton;
  std::function<void(const TrayMenuItem&)> onItemClick;
};

}  // namespace app
