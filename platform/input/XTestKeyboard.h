#pragma once

#include "platform/input/SyntheticKeyboard.h"

namespace platform::input {

// Synthetic keys through the XTEST extension of $DISPLAY, on a short
// connection of each call. Thread: any one thread at a time (the main thread).
class XTestKeyboard : public SyntheticKeyboard {
 public:
  bool pasteShortcut(PasteKeys keys) override;
  QString focusedWindowClass() override;
};

}  // namespace platform::input
