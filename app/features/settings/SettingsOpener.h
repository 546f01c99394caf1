#pragma once

#include "utils/ClockTimer.h"

#include <QString>

#include <chrono>
#include <functional>

namespace app {

// "Show this settings page" from outside the settings (the tray, the app
// menu, dictation, the runner's meeting panels): focus the window, show the
// host that fits its width (the content panel, else the settings page of a
// narrow window), then push the page on that host's navigator once the host
// has had time to mount (100 ms for the panel, 500 ms for the sheet).
class SettingsOpener {
 public:
  static constexpr std::chrono::milliseconds kPanelDelay{100};
  static constexpr std::chrono::milliseconds kSheetDelay{500};

  struct Hooks {
    std::function<void()> focusWindow;
    std::function<bool()> isWide;     // the window shows the desktop layout
    std::function<void()> showPanel;  // the content panel's settings
    std::function<void()> showSheet;  // the narrow window's settings page
  };

  explicit SettingsOpener(Hooks hooks);

  // `route` empty or "/": the settings list only.
  void open(const QString& route = QString());

 private:
  Hooks hooks_;
  ClockTimer pending_;
};

}  // namespace app
