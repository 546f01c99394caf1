/*
 * Reads the display's key and modifier tables into vectors once, then answers lookups from those
 * copies without the connection. The symbols lie in one flat array, a row per keycode, starting at
 * the server's lowest keycode. A failed request leaves its table empty, so a symbol lookup finds
 * nothing and the one-shot helper returns the caller's fallback.
 */
#include "platform/input/KeyboardMap.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace platform::input {

KeyboardMap::KeyboardMap(xcb_connection_t* connection) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  minKeycode_ = setup->min_keycode;
  const auto count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
  auto mappingCookie = xcb_get_keyboard_mapping(connection, setup->min_keycode, count);
  // Both requests go out before either reply is awaited, which saves a round trip.
  auto modifierCookie = xcb_get_modifier_mapping(connection);
  if (auto* reply = xcb_get_keyboard_mapping_reply(connection, mappingCookie, nullptr)) {
    symsPerCode_ = reply->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    syms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
    std::free(reply);
  }
  if (auto* reply = xcb_get_modifier_mapping_reply(connection, modifierCookie, nullptr)) {
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    for (int i = 0; i < xcb_get_modifier_mapping_keycodes_length(reply); ++i) {
      // Zero marks an unused slot, and a key bound to several modifiers is kept once.
      if (codes[i] != 0 && std::find(modifiers_.begin(), modifiers_.end(), codes[i]) == modifiers_.end()) {
        modifiers_.push_back(codes[i]);
      }
    }
    std::free(reply);
  }
}

std::optional<std::uint32_t> KeyboardMap::keycodeFor(std::uint32_t sym) const {
  if (symsPerCode_ == 0) return std::nullopt;
  // Only the unshifted and shifted symbols of the first group: a key that
  // yields the symbol only on a third level is not "that key".
  const std::uint32_t levels = std::min<std::uint32_t>(symsPerCode_, 2);
  for (std::size_t code = 0; code * symsPerCode_ < syms_.size(); ++code) {
    for (std::uint32_t level = 0; level < levels; ++level) {
      // With 7 symbols per code and lowest keycode 8, index 15 is code 2, level 1: keycode 10.
      if (syms_[code * symsPerCode_ + level] == sym) return std::uint32_t(minKeycode_ + code);
    }
  }
  return std::nullopt;
}

std::uint32_t keycodeOnDisplay(std::uint32_t sym, std::uint32_t evdevFallback) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  std::optional<std::uint32_t> code;
  if (connection && !xcb_connection_has_error(connection)) code = KeyboardMap(connection).keycodeFor(sym);
  // xcb_connect returns an object even when connecting failed, and that one must be released too.
  if (connection) xcb_disconnect(connection);
  return code.value_or(evdevFallback);
}

}  // namespace platform::input
