/*
 * Builds the panel with its fakes and drives it in two ways: orders sent from the runner's side of
 * the messenger, and steps of virtual time. Clocked changes wait until a test calls advance, which
 * also lets the events that are due run. A dictation is started through the app's own holder, so
 * the panel shows the same state that the tests ask about.
 */
#pragma once

// The in-engine dictation panel over a real dictation holder and a scripted
// runner on virtual time, shared by its tests and its gallery.
#include "ChannelCall.h"
#include "LibraryTestKit.h"
#include "RecordingFakes.h"
#include "TestWait.h"

#include "engine/ChannelNames.h"
#include "features/dictation/DictationProvider.h"
#include "features/dictation/DictationRecorder.h"
#include "features/dictation_hud/DictationHUD.h"
#include "features/dictation_hud/DictationHUDApp.h"
#include "utils/Clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace dictationhudtest {

using namespace std::chrono_literals;

inline const QString kChannel = QString::fromLatin1(engine::channels::kDictationHud);

// A microphone whose stop takes five seconds of virtual time, so that the
// holder stays on "processing" meanwhile.
class SlowStopRecorder : public app::DictationRecorder {
 public:
  QCoro::Task<> start(QString path) override {
    path_ = path;
    co_return;
  }
  QCoro::Task<std::optional<QString>> stop() override {
    co_await app::Clock::current().sleep(5s);
    co_return std::nullopt;
  }
  QCoro::Task<> cancel() override { co_return; }
  QCoro::Task<> pause() override { co_return; }
  QCoro::Task<> resume() override { co_return; }

 private:
  QString path_;
};

class DictationHudAppTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Requests would go to a closed local port, so the tests need no server.
    sessiontest::initializeConfig(QStringLiteral("http://127.0.0.1:%1/v2").arg(sessiontest::closedLoopbackPort()));
  }
  void SetUp() override {
    auto services = recordingtest::dictationServices(&messenger.app(), &permissions, &microphone);
    services.preferences = preferences.store.get();
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The recorder is chosen by the test's name: with Processing in it a test gets the slow stop,
    // otherwise the recorder stays as dictationServices set it up. Renaming a test can therefore
    // change what it runs on.
    if (test.find("Processing") != std::string::npos) {
      services.makeRecorder = [] { return std::make_unique<SlowStopRecorder>(); };
    }
    auto provider = std::make_unique<app::DictationProvider>(std::move(services));
    hudApp = std::make_unique<app::DictationHUDApp>(std::move(provider), messenger.app());
    hudApp->resize(240, 160);
    hudApp->show();
    testsupport::drainEvents();
  }
  // The panel goes first, while the messenger, the preferences and the fakes it was given are
  // still alive.
  void TearDown() override { hudApp.reset(); }

  app::DictationHUD& hud() { return *hudApp->hud(); }
  engine::MethodResponse call(const QString& method, const QVariant& arguments = {}) {
    const auto answer = testsupport::callChannel(messenger.runner(), kChannel, method, arguments);
    EXPECT_TRUE(answer.has_value()) << method.toStdString();
    return answer.value_or(engine::MethodResponse::error(QStringLiteral("no answer")));
  }
  // Goes in steps of 10 ms and drains events after each, so that timers and coroutines falling due
  // on the way run near their time and not all at the end. A duration that is no multiple of 10 ms
  // is rounded up: 25 ms advances 30.
  void advance(std::chrono::milliseconds by) {
    for (std::chrono::milliseconds passed{0}; passed < by; passed += 10ms) {
      time.clock.advance(10ms);
      testsupport::drainEvents();
    }
  }
  void startDictation() {
    librarytest::run(hudApp->dictation().activateDictationMode(false));
    ASSERT_TRUE(testsupport::waitUntil([&] { return hudApp->dictation().isListening(); }));
  }

  librarytest::OwnPreferences preferences;
  librarytest::VirtualTime time;
  librarytest::LogCapture log;
  recordingtest::SilentRecordingSounds silence;
  engine::BinaryMessenger messenger;
  recordingtest::FakeRecordingRunner runner{messenger};
  recordingtest::ScriptedPermissions permissions;
  recordingtest::ScriptedDictationRecorder microphone;
  std::unique_ptr<app::DictationHUDApp> hudApp;
};

}  // namespace dictationhudtest
