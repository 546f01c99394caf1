#pragma once

// The runner's window-control channel on the real X11 layers of the test
// display (key monitor, XTest keyboard, EWMH focus, panels), with fake audio
// devices and applications for its meeting detection; and keys typed "by the
// user" with XTest. For test programs that link the runner.
#include "MeetingDetectionFakes.h"

#include "engine/BinaryMessenger.h"
#include "platform/input/AccessibilityTrust.h"
#include "platform/input/KeyboardMap.h"
#include "platform/input/XInputKeyMonitor.h"
#include "platform/input/XTestKeyboard.h"
#include "platform/windows/EwmhActiveWindowSource.h"
#include "runner/channels/WindowControlChannel.h"
#include "runner/hud/DictationHUDPanel.h"
#include "runner/hud/RecordingHUDPanel.h"
#include "runner/meetings/MeetingDetectionService.h"
#include "runner/support/MainWindow.h"
#include "runner/support/RunnerSettings.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>

namespace x11test {

// One key press or release from a connection of its own, seen by the server when this returns.
inline void typeKey(std::uint32_t keycode, bool press) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_test_fake_input(c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, std::uint8_t(keycode), XCB_CURRENT_TIME, XCB_NONE,
                      0, 0, 0);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

// The dictation key as the runner hears it by default: Right Control.
inline std::uint32_t dictationKey() {
  return platform::input::keycodeOnDisplay(platform::input::keysym::controlRight, 105);
}

struct RunnerWindowControl {
  explicit RunnerWindowControl(const engine::BinaryMessenger::Endpoint& runnerSide)
      : channel(std::make_unique<runner::WindowControlChannel>(
            runnerSide, window,
            runner::WindowControlServices{
                settings, meetings, keys, keyboard, windows, &platform::input::isTrustedForAccessibility,
                &runner::HotkeyKeycodes::resolve,
                [this](runner::RecordingType t) { return std::make_unique<runner::RecordingHUDPanel>(t, settings, nullptr); },
                [this] {
                  auto panel = std::make_unique<runner::DictationHUDPanel>(settings);
                  dictationHUD = panel.get();
                  return panel;
                }})) {}

  runner::RunnerSettings settings;
  meetingtest::FakeAudioDevices audioDevices;
  meetingtest::FakeApplications applications;
  runner::MeetingDetectionService meetings{settings, audioDevices, applications};
  platform::input::XInputKeyMonitor keys;
  platform::input::XTestKeyboard keyboard;
  platform::windows::EwmhActiveWindowSource windows;
  runner::MainWindow window;
  runner::DictationHUDPanel* dictationHUD = nullptr;  // the last one the channel made
  std::unique_ptr<runner::WindowControlChannel> channel;
};

}  // namespace x11test
