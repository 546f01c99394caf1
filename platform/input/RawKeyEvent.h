#pragma once

#include <cstdint>

namespace platform::input {

// One key going down or up anywhere on the display, by X keycode. Raw events
// carry no modifier state: callers that need it track the keys themselves.
struct RawKeyEvent {
  std::uint32_t keycode = 0;
  bool pressed = false;
  // The server marks automatic repeats of a held key.
  bool repeat = false;
};

}  // namespace platform::input
