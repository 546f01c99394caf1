/*
 * Builds the channel under test from fakes and joins it to an app side through one in-process
 * messenger. call() sends a method from the app side, waits for the answer and drains the event
 * loop; traffic the other way is collected in `heard` and listed by heardMethods(). The channel's
 * services refer to the fixture's own members, so the channel is made in SetUp and destroyed
 * before them.
 */
#pragma once

#include "WindowControlFakes.h"

#include "ChannelCall.h"
#include "MeetingDetectionFakes.h"
#include "TestWait.h"

#include "engine/BinaryMessenger.h"
#include "engine/MethodChannel.h"
#include "runner/channels/WindowControlChannel.h"
#include "runner/meetings/MeetingDetectionService.h"
#include "runner/support/MainWindow.h"
#include "runner/support/RunnerSettings.h"
#include "timing/VirtualClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace windowcontroltest {

inline constexpr auto kWindowControl = "io.vantrel.app/window_control";

struct Heard {
  QString method;
  QVariant arguments;
};

// The window-control channel on a main window, with fake keys, keyboard,
// focus source and panels, on virtual time; `heard` is what the app side received.
class WindowControlFixture : public ::testing::Test {
 public:
  // Declared first and so destroyed last, after the members that may use it.
  timing::VirtualClock clock;
  runner::RunnerSettings settings;
  meetingtest::FakeAudioDevices audioDevices;
  meetingtest::FakeApplications applications;
  runner::MeetingDetectionService meetings{settings, audioDevices, applications};
  FakeKeyMonitor keys;
  FakeKeyboard keyboard;
  FakeWindowSource windows;
  bool trusted = true;
  HUDJournal journal;
  // Plain pointers that dangle once the router releases a panel; the vector itself does not
  // shrink, so its indices stay stable.
  std::vector<FakeRecordingHUD*> recordingHUDs;  // every panel made, owned by the router
  int dictationHUDsMade = 0;
  runner::HotkeyKeycodes keycodes{105, 64, 108, 191};
  engine::BinaryMessenger messenger;
  runner::MainWindow window;
  std::unique_ptr<runner::WindowControlChannel> channel;
  std::vector<Heard> heard;

  WindowControlFixture() { timing::Clock::setCurrent(&clock); }
  ~WindowControlFixture() override {
    // The channel goes first, while the virtual clock is still current and the window and fakes it
    // refers to still exist.
    channel.reset();
    timing::Clock::setCurrent(nullptr);
  }

  void SetUp() override {
    runner::WindowControlServices services{
        settings,
        meetings,
        keys,
        keyboard,
        windows,
        [this] { return trusted; },
        [this](const runner::RunnerSettings&) { return keycodes; },
        [this](runner::RecordingType type) {
          // The serial is the number of panels made so far plus one, shared by both kinds.
          auto hud = std::make_unique<FakeRecordingHUD>(type, int(recordingHUDs.size()) + 1, journal);
          recordingHUDs.push_back(hud.get());
          return hud;
        },
        [this] {
          ++dictationHUDsMade;
          return std::make_unique<FakeDictationHUD>(journal);
        }};
    channel = std::make_unique<runner::WindowControlChannel>(messenger.runner(), window, std::move(services));
    // The channel object is a temporary; the handler stays registered with the messenger after it
    // is gone.
    engine::MethodChannel(messenger.app(), QString::fromLatin1(kWindowControl))
        .setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
          heard.push_back({call.method, call.arguments});
          result.success();
        });
  }

  engine::MethodResponse call(const QString& method, const QVariant& arguments = {}) {
    const auto response =
        testsupport::callChannel(messenger.app(), QString::fromLatin1(kWindowControl), method, arguments);
    EXPECT_TRUE(response) << method.toStdString();
    testsupport::drainEvents();
    // With no answer the expectation above has already failed; a default response lets the test
    // run on without reading an empty optional.
    return response.value_or(engine::MethodResponse{});
  }

  QStringList heardMethods() {
    // Delivers messages still in the queue, so the list is complete up to now.
    testsupport::drainEvents();
    QStringList out;
    for (const auto& h : heard) out.append(h.method);
    return out;
  }
};

}  // namespace windowcontroltest
