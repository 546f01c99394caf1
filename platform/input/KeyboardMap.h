#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace platform::input {

// Keysyms the runner asks for (X11 keysymdef values).
namespace keysym {
inline constexpr std::uint32_t v = 0x0076;
inline constexpr std::uint32_t insert = 0xff63;
inline constexpr std::uint32_t shiftLeft = 0xffe1;
inline constexpr std::uint32_t controlLeft = 0xffe3;
inline constexpr std::uint32_t controlRight = 0xffe4;
inline constexpr std::uint32_t altLeft = 0xffe9;
inline constexpr std::uint32_t altRight = 0xffea;
inline constexpr std::uint32_t superLeft = 0xffeb;
inline constexpr std::uint32_t superRight = 0xffec;
inline constexpr std::uint32_t menu = 0xff67;
inline constexpr std::uint32_t f13 = 0xffca;
}  // namespace keysym

// The display's keyboard mapping, read once: which keycode produces a keysym,
// and which keycodes are modifiers. Thread: whoever owns the connection.
class KeyboardMap {
 public:
  explicit KeyboardMap(xcb_connection_t* connection);

  // The lowest keycode whose first symbols hold `sym`; none when no key does.
  std::optional<std::uint32_t> keycodeFor(std::uint32_t sym) const;
  // Keycodes bound to any modifier (Shift, Control, Alt, Super, ...).
  const std::vector<std::uint32_t>& modifierKeycodes() const { return modifiers_; }

 private:
  std::uint32_t minKeycode_ = 0;
  std::uint32_t symsPerCode_ = 0;
  std::vector<std::uint32_t> syms_;
  std::vector<std::uint32_t> modifiers_;
};

// The keycode of `sym`, or `evdevFallback` (the keycode of that key's
// position under the evdev rules) when the keymap has no such symbol, as the
// default US map has no F13. Opens a short connection to $DISPLAY.
std::uint32_t keycodeOnDisplay(std::uint32_t sym, std::uint32_t evdevFallback);

}  // namespace platform::input
