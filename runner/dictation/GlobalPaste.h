#pragma once

#include "platform/input/SyntheticKeyboard.h"
#include "timing/ClockTimer.h"

#include <QObject>

#include <functional>

namespace runner {

// Pastes into whichever window has the keyboard focus (the end of a
// dictation: the app put the text on the clipboard) with the synthetic keys
// that window takes as paste (by its class: terminals keep Control+V for
// their programs), which needs the accessibility trust; also the trust prompt.
// Thread: main thread.
class GlobalPaste : public QObject {
  Q_OBJECT

 public:
  GlobalPaste(platform::input::SyntheticKeyboard& keyboard, std::function<bool()> isTrusted);
  ~GlobalPaste() override;

  // Checks trust and pastes after the caller's turn of the event loop; one
  // recheck 0.1 s later when untrusted, then the prompt and no paste.
  void globalPaste();
  // Queues the keystroke.
  void executeGlobalPaste();
  // What pastes in a window of `windowClass` (compared without case).
  static platform::input::PasteKeys pasteKeysFor(const QString& windowClass);
  // There is no system prompt on X11: the display grants synthetic input or
  // not. Logs and checks again 1.5 s later.
  void requestAccessibilityPermissionsWithPrompt();

 private:
  platform::input::SyntheticKeyboard& keyboard_;
  std::function<bool()> isTrusted_;
  timing::ClockTimer recheck_;
  timing::ClockTimer promptRecheck_;
};

// The identifier the runner's log lines name itself by.
inline constexpr const char* kRunnerBundleIdentifier = "io.vantrel.app";

}  // namespace runner
