#pragma once

#include <QString>

#include <cstdint>

namespace runner {

class RunnerSettings;

// The X keycodes that stand for the dictation keys on this display. The
// "fn" key has no X keycode: it is the key named by the runner setting
// "dictationFnKey", Right Control when none is stored. The Option keys are
// Left and Right Alt; F13 is the key that yields F13, or the F13 position.
struct HotkeyKeycodes {
  std::uint32_t fn = 0;
  std::uint32_t leftOption = 0;
  std::uint32_t rightOption = 0;
  std::uint32_t f13 = 0;

  // Asks the display's keymap. Main thread.
  static HotkeyKeycodes resolve(const RunnerSettings& settings);
  // The name of the key that stands for "fn" here ("Right Ctrl" unless the
  // setting names another).
  static QString fnKeyTitle(const RunnerSettings& settings);
};

inline constexpr const char* kDictationFnKey = "dictationFnKey";

}  // namespace runner
