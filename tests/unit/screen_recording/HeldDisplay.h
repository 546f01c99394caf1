#pragma once

#include <xcb/xcb.h>

#include <cstdlib>

namespace recorder_tests {

// Another client holding the X server while it lives: every other client's
// requests (the grabber's) wait until it lets go, as on a display too busy
// to answer.
class HeldDisplay {
 public:
  HeldDisplay() : connection_(xcb_connect(nullptr, nullptr)) {
    xcb_grab_server(connection_);
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));  // in force now
  }
  ~HeldDisplay() {
    xcb_ungrab_server(connection_);
    xcb_flush(connection_);
    xcb_disconnect(connection_);
  }
  HeldDisplay(const HeldDisplay&) = delete;
  HeldDisplay& operator=(const HeldDisplay&) = delete;

 private:
  xcb_connection_t* connection_;
};

}  // namespace recorder_tests
