#include "platform/input/XTestKeyboard.h"

#include "platform/input/KeyboardMap.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace platform::input {

namespace {

// evdev positions, for a keymap without the symbol.
constexpr std::uint32_t kEvdevV = 55;
constexpr std::uint32_t kEvdevControlLeft = 37;

void fakeKey(xcb_connection_t* connection, std::uint8_t type, std::uint32_t keycode) {
  xcb_test_fake_input(connection, type, std::uint8_t(keycode), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

}  // namespace

bool XTestKeyboard::pasteShortcut() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const xcb_query_extension_reply_t* xtest =
      connection && !xcb_connection_has_error(connection) ? xcb_get_extension_data(connection, &xcb_test_id) : nullptr;
  if (!xtest || !xtest->present) {
    if (connection) xcb_disconnect(connection);
    return false;
  }
  const KeyboardMap map(connection);
  // By symbol, not by position: Control+V pastes on any layout.
  const std::uint32_t v = map.keycodeFor(keysym::v).value_or(kEvdevV);
  const std::uint32_t control = map.keycodeFor(keysym::controlLeft).value_or(kEvdevControlLeft);

  // A modifier still held (the dictation key, Shift...) would turn the
  // shortcut into another one: release those first.
  if (auto* keys = xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr)) {
    for (const std::uint32_t code : map.modifierKeycodes()) {
      if (code < 256 && (keys->keys[code / 8] & (1u << (code % 8)))) fakeKey(connection, XCB_KEY_RELEASE, code);
    }
    std::free(keys);
  }
  fakeKey(connection, XCB_KEY_PRESS, control);
  fakeKey(connection, XCB_KEY_PRESS, v);
  fakeKey(connection, XCB_KEY_RELEASE, v);
  fakeKey(connection, XCB_KEY_RELEASE, control);
  // A round trip: the server has taken every key before the connection goes.
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  xcb_disconnect(connection);
  return true;
}

}  // namespace platform::input
