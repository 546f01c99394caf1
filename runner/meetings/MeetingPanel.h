#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace runner {

// The meeting prompt's window as the detector drives it: made anew for each
// prompt, given its callbacks, shown once, hidden and dropped. Every choice
// of the user leaves through a callback; only a dismissal (the close button,
// the end of the countdown, a window close request) hides the panel by
// itself. Thread: main thread.
class MeetingPanel {
 public:
  struct Callbacks {
    std::function<void()> onRecordScreenPressed;
    std::function<void()> onRecordAudioPressed;
    std::function<void()> onDismissPressed;
    std::function<void()> onOpenApp;
    std::function<void(const QString& appName)> onTurnOffNotifications;
    std::function<void()> onOpenSettings;
  };

  virtual ~MeetingPanel() = default;

  virtual void setCallbacks(Callbacks callbacks) = 0;
  virtual void show(const QString& appName) = 0;
  virtual void hide() = 0;
};

using MeetingPanelFactory = std::function<std::unique_ptr<MeetingPanel>()>;

}  // namespace runner
