#pragma once

#include <QString>

namespace platform::input {

// The keys that paste, by what the focused window takes as paste.
enum class PasteKeys {
  controlV,       // most applications
  controlShiftV,  // terminals that keep Control+V for the program they run
  shiftInsert,    // xterm and its kin: the primary selection
};

// Keys made by the runner, delivered wherever the display sends keyboard
// input (the focused window, which can be the runner's own).
class SyntheticKeyboard {
 public:
  virtual ~SyntheticKeyboard() = default;

  // The paste shortcut `keys` with no other modifier held: modifiers the
  // user still holds are released first. False when nothing could be sent.
  virtual bool pasteShortcut(PasteKeys keys) = 0;
  // The class (WM_CLASS, its second part) of the window that gets the keys;
  // empty when unknown.
  virtual QString focusedWindowClass() = 0;
};

}  // namespace platform::input
