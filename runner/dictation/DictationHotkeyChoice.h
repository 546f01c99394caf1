#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace runner {

// The stored choice of dictation hot key ("selectedDictationHotkey").
enum class DictationHotkeyChoice { fn, leftOption, rightOption, f13, none };

// What a key event is to the monitors: a change of a modifier key, or a
// press or release of an ordinary key.
enum class HotkeyEventKind : std::uint32_t { keyDown = 1u << 10, keyUp = 1u << 11, flagsChanged = 1u << 12 };

struct DictationHotkeyRow {
  DictationHotkeyChoice choice;
  const char* storedValue;
  const char* title;  // in the chooser: the key watched here ("fn": the default stand-in)
  std::uint32_t mask;  // of HotkeyEventKind bits the monitors watch
};

// In the chooser's order, top to bottom.
inline constexpr std::array<DictationHotkeyRow, 5> kDictationHotkeys{{
    {DictationHotkeyChoice::fn, "fn", "Right Ctrl", 5120},
    {DictationHotkeyChoice::leftOption, "leftOption", "Left Alt", 5120},
    {DictationHotkeyChoice::rightOption, "rightOption", "Right Alt", 5120},
    {DictationHotkeyChoice::f13, "f13", "F13", 3072},
    {DictationHotkeyChoice::none, "none", "None", 1024},
}};

inline constexpr const char* kSelectedDictationHotkey = "selectedDictationHotkey";

// Any value that is none of the five is routed like "fn".
inline const DictationHotkeyRow& dictationHotkeyRow(const QString& stored) {
  for (const auto& row : kDictationHotkeys) {
    if (stored == QLatin1String(row.storedValue)) return row;
  }
  return kDictationHotkeys[0];
}

}  // namespace runner
