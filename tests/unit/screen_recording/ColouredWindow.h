/*
 * Shows a square, single-colour window on the default X display from construction to destruction,
 * over its own connection.
 */
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>

namespace recorder_tests {

// A plain coloured window on the test display, so a grab has something known to show.
class ColouredWindow {
 public:
  ColouredWindow(int x, int y, int size, std::uint32_t rgb) {
    connection_ = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    // X reads these values in ascending order of the mask bits: background pixel first, then
    // override-redirect, which keeps a window manager from placing or framing the window.
    const std::uint32_t values[] = {rgb, 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, std::int16_t(x), std::int16_t(y),
                      std::uint16_t(size), std::uint16_t(size), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, window_);
    // Zero width and height reach to the window's edges, so the whole background is painted.
    xcb_clear_area(connection_, 0, window_, 0, 0, 0, 0);
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));  // round trip
  }
  ~ColouredWindow() {
    xcb_destroy_window(connection_, window_);
    xcb_flush(connection_);
    xcb_disconnect(connection_);
  }

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t window_ = 0;
};

}  // namespace recorder_tests
