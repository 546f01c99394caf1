/*
 * Sends paste shortcuts as fake key events and finds out the class of the window that would get
 * them. Each call opens its own connection to the display and closes it before returning, so the
 * two share no state. The shortcut goes out as releases of held modifiers, presses, then releases
 * in reverse, with a final round trip before the connection closes. The class lookup starts at the
 * focus window, or under the pointer when no window has the focus, and climbs towards the root.
 */
#include "platform/input/XTestKeyboard.h"

#include "platform/input/KeyboardMap.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QByteArray>
#include <QList>

#include <cstdlib>
#include <vector>

namespace platform::input {

namespace {

// evdev positions, for a keymap without the symbol.
constexpr std::uint32_t kEvdevV = 55;
// X keycodes on evdev are the kernel's code plus 8: left Control is 29 there and 37 here.
constexpr std::uint32_t kEvdevControlLeft = 37;
constexpr std::uint32_t kEvdevShiftLeft = 50;
constexpr std::uint32_t kEvdevInsert = 118;

// Only queues the request, without asking for an error; the zero time means no delay.
void fakeKey(xcb_connection_t* connection, std::uint8_t type, std::uint32_t keycode) {
  xcb_test_fake_input(connection, type, std::uint8_t(keycode), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

}  // namespace

bool XTestKeyboard::pasteShortcut(PasteKeys keys) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const xcb_query_extension_reply_t* xtest =
      connection && !xcb_connection_has_error(connection) ? xcb_get_extension_data(connection, &xcb_test_id) : nullptr;
  if (!xtest || !xtest->present) {
    if (connection) xcb_disconnect(connection);
    return false;
  }
  const KeyboardMap map(connection);
  // By symbol, not by position: the shortcut pastes on any layout.
  const std::uint32_t v = map.keycodeFor(keysym::v).value_or(kEvdevV);
  const std::uint32_t control = map.keycodeFor(keysym::controlLeft).value_or(kEvdevControlLeft);
  const std::uint32_t shift = map.keycodeFor(keysym::shiftLeft).value_or(kEvdevShiftLeft);
  const std::uint32_t insert = map.keycodeFor(keysym::insert).value_or(kEvdevInsert);

  // A modifier still held (the dictation key, Shift...) would turn the
  // shortcut into another one: release those first.
  if (auto* held = xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr)) {
    for (const std::uint32_t code : map.modifierKeycodes()) {
      // The reply is a bitmap of 256 keys: code 50 is bit 2 of byte 6. The bound keeps the index
      // inside its 32 bytes.
      if (code < 256 && (held->keys[code / 8] & (1u << (code % 8)))) fakeKey(connection, XCB_KEY_RELEASE, code);
    }
    std::free(held);
  }
  std::vector<std::uint32_t> chord;
  switch (keys) {
    case PasteKeys::controlV: chord = {control, v}; break;
    case PasteKeys::controlShiftV: chord = {control, shift, v}; break;
    case PasteKeys::shiftInsert: chord = {shift, insert}; break;
  }
  for (const std::uint32_t code : chord) fakeKey(connection, XCB_KEY_PRESS, code);
  // Control, Shift, V come up as V, Shift, Control, so the modifiers cover the whole stroke of the
  // key.
  for (auto it = chord.rbegin(); it != chord.rend(); ++it) fakeKey(connection, XCB_KEY_RELEASE, *it);
  // A round trip: the server has taken every key before the connection goes.
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  xcb_disconnect(connection);
  // Says that the keys were sent, not that a window pasted.
  return true;
}

QString XTestKeyboard::focusedWindowClass() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (!connection || xcb_connection_has_error(connection)) {
    if (connection) xcb_disconnect(connection);
    return {};
  }
  // The class of `window`, or of the nearest ancestor that has one.
  const auto classOf = [connection](xcb_window_t window) -> QString {
    for (int depth = 0; window != XCB_NONE && depth < 32; ++depth) {
      // The length 256 counts 32-bit units, so up to 1024 bytes are read.
      auto* reply = xcb_get_property_reply(
          connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
      if (reply) {
        const auto length = xcb_get_property_value_length(reply);
        const QByteArray value(static_cast<const char*>(xcb_get_property_value(reply)), length);
        std::free(reply);
        // "instance\0class\0"
        const QList<QByteArray> parts = value.split('\0');
        // An instance xterm with class XTerm splits into xterm, XTerm and an empty part, giving
        // XTerm. A window without the property gives one empty part, and the search goes on to its
        // parent.
        if (parts.size() >= 2 && !parts[1].isEmpty()) return QString::fromLocal8Bit(parts[1]);
      }
      auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
      if (!tree) break;
      const xcb_window_t parent = tree->parent == tree->root ? XCB_NONE : tree->parent;
      std::free(tree);
      window = parent;
    }
    return {};
  };
  QString found;
  if (auto* focus = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr)) {
    xcb_window_t window = focus->focus;
    std::free(focus);
    if (window == XCB_INPUT_FOCUS_POINTER_ROOT || window == XCB_NONE) {
      // The keys go where the pointer is: down the windows under it.
      const xcb_setup_t* setup = xcb_get_setup(connection);
      xcb_window_t at = xcb_setup_roots_iterator(setup).data->root;
      // Each step asks for the child that holds the pointer, so a frame without a class leads on
      // to the client window inside it.
      for (int depth = 0; depth < 32 && found.isEmpty(); ++depth) {
        auto* pointer = xcb_query_pointer_reply(connection, xcb_query_pointer(connection, at), nullptr);
        if (!pointer) break;
        const xcb_window_t child = pointer->child;
        std::free(pointer);
        if (child == XCB_NONE) break;
        found = classOf(child);
        at = child;
      }
    } else {
      found = classOf(window);
    }
  }
  xcb_disconnect(connection);
  return found;
}

}  // namespace platform::input
