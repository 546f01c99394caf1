#pragma once

namespace platform::input {

// Keys made by the runner, delivered wherever the display sends keyboard
// input (the focused window, which can be the runner's own).
class SyntheticKeyboard {
 public:
  virtual ~SyntheticKeyboard() = default;

  // The paste shortcut, Control+V, with no other modifier held: modifiers
  // the user still holds are released first. False when nothing could be sent.
  virtual bool pasteShortcut() = 0;
};

}  // namespace platform::input
