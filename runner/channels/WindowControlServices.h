#pragma once

#include "runner/dictation/HotkeyKeycodes.h"
#include "runner/hud/HUDRouter.h"

#include <functional>

namespace platform::input {
class GlobalKeyMonitor;
class SyntheticKeyboard;
}  // namespace platform::input

namespace platform::windows {
class ActiveWindowSource;
}

namespace runner {

class MeetingDetectionService;
class RunnerSettings;

// What the window-control channel's facilities (hot key, paste, focus,
// panels) are built on; each reference outlives the channel.
struct WindowControlServices {
  RunnerSettings& settings;
  MeetingDetectionService& meetings;
  platform::input::GlobalKeyMonitor& keys;
  platform::input::SyntheticKeyboard& keyboard;
  platform::windows::ActiveWindowSource& windows;
  // Trusted for accessibility: the display takes synthetic keys.
  std::function<bool()> isTrusted;
  std::function<HotkeyKeycodes(const RunnerSettings&)> resolveKeycodes;
  HUDRouter::RecordingHUDFactory makeRecordingHUD;
  HUDRouter::DictationHUDFactory makeDictationHUD;
};

}  // namespace runner
