// The hot key from end to end on the test display: the runner's key monitor,
// microphone capture (a private sound server's tone), panel and paste, the
// app's hot-key service and dictation holder, the fake service. An XTest press
// of Right Control dictates, the release pastes the cleaned text into a focused
// field, on either road.
#include "ChannelCall.h"
#include "DictationFixture.h"
#include "PrivateSoundServer.h"
#include "RecordingFakes.h"
#include "RunnerWindowControlKit.h"
#include "TestWait.h"

#include "engine/EventChannel.h"
#include "features/dictation/DictationProvider.h"
#include "features/dictation/DictationService.h"
#include "features/dictation/HotkeyService.h"
#include "platform/capture/PulseConnection.h"
#include "runner/channels/NativeDictationAudioChannel.h"
#include "runner/channels/NativeDictationAudioStreamHandler.h"
#include "runner/dictation/NativeDictationAudioCapture.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>


namespace dictationtest {
namespace {

// One sound server for the process: Qt's audio backend connects to it once.
// Stopped after the last test, while the application still runs.
class SoundEnvironment : public ::testing::Environment {
 public:
  PrivateSoundServer* server() {
    if (!tried_) {
      tried_ = true;
      auto made = std::make_unique<PrivateSoundServer>(QStringList{"module-sine-source source_name=vmic rate=44100 frequency=440"});
      if (made->start()) {
        made->pactl({"set-default-source", "vmic"});
        qputenv("PULSE_SERVER", made->server().toUtf8());
        server_ = std::move(made);
      }
    }
    return server_.get();
  }
  void TearDown() override { server_.reset(); }

 private:
  bool tried_ = false;
  std::unique_ptr<PrivateSoundServer> server_;
};
SoundEnvironment* const sound = static_cast<SoundEnvironment*>(::testing::AddGlobalTestEnvironment(new SoundEnvironment));
PrivateSoundServer* soundServer() { return sound->server(); }

class DictationHotkeyX11 : public DictationFixture {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs the X display of the test environment";
    DictationFixture::SetUp();
    if (!soundServer()) GTEST_SKIP() << "no PulseAudio daemon to run a private sound server";
    connection = std::make_unique<platform::capture::PulseConnection>(QStringLiteral("dictation e2e"), soundServer()->server());
    capture = std::make_shared<runner::NativeDictationAudioCapture>(*connection);
    audioChannel = std::make_unique<runner::NativeDictationAudioChannel>(messenger.runner(), *capture);
    engine::EventChannel(messenger.runner(), QString::fromLatin1(engine::channels::kNativeDictationAudioStream))
        .setStreamHandler(std::make_shared<runner::NativeDictationAudioStreamHandler>(capture));
    runnerSide = std::make_unique<x11test::RunnerWindowControl>(messenger.runner());
  }
  void TearDown() override {
    hotkeys.reset();
    // A test that failed with the key down would leave it down for the next one.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) x11test::typeKey(x11test::dictationKey(), false);
    dictation.reset();
    runnerSide.reset();
    // The stream handler shares the capture: a capture a failed test left running
    // must go before the sound server connection it reads from.
    engine::EventChannel(messenger.runner(), QString::fromLatin1(engine::channels::kNativeDictationAudioStream))
        .setStreamHandler(nullptr);
    audioChannel.reset();
    capture.reset();
    connection.reset();
    DictationFixture::TearDown();
  }

  void makeHolder(const char* mode) {
    prefs.store->setString(QString::fromLatin1(app::DictationProvider::kModePreferenceKey), QString::fromLatin1(mode));
    cleanup = std::make_unique<app::DictationService>(*rest);
    app::DictationProvider::Services s;
    s.messenger = &messenger.app();
    s.permissions = &permissions;
    s.rest = rest;
    s.dictation = cleanup.get();
    s.tray = &tray;
    s.temporaryDirectory = dir.path();
    s.preferences = prefs.store.get();
    dictation = std::make_unique<app::DictationProvider>(std::move(s));
    hotkeys = std::make_unique<app::HotkeyService>(messenger.app());
    auto init = hotkeys->initialize({nullptr, nullptr, [this]() -> QWidget* { return &field; }, dictation.get(), &tray});
    ASSERT_TRUE(testsupport::waitUntil([&] { return init.isReady(); }, 5000));
    ASSERT_TRUE(runnerSide->channel->hotkeys().isGlobalMonitorInstalled());
  }
  void focusField() {
    field.setObjectName("pasteTarget");
    field.show();
    field.activateWindow();
    ASSERT_TRUE(testsupport::waitUntil([&] { return field.hasFocus() && QApplication::focusWidget() == &field; }));
  }

  recordingtest::SilentRecordingSounds silence;
  QTemporaryDir dir;
  // The runner's side.
  engine::BinaryMessenger messenger;
  std::unique_ptr<platform::capture::PulseConnection> connection;
  std::shared_ptr<runner::NativeDictationAudioCapture> capture;
  std::unique_ptr<runner::NativeDictationAudioChannel> audioChannel;
  std::unique_ptr<x11test::RunnerWindowControl> runnerSide;
  // The app's side.
  recordingtest::ScriptedPermissions permissions;
  std::unique_ptr<app::DictationService> cleanup;
  std::unique_ptr<app::DictationProvider> dictation;
  std::unique_ptr<app::HotkeyService> hotkeys;
  QLineEdit field;
};

TEST_F(DictationHotkeyX11, StreamingThePanelShowsTheWordsAndTheReleasePastesTheCleanedText) {
  focusField();
  makeHolder("DictationMode.streaming");
  x11test::typeKey(x11test::dictationKey(), true);
  ASSERT_TRUE(testsupport::waitUntil([&] { return dictation->isStreaming(); }, 5000));
  // The first microphone read of an idle source can be late: wait for words on the panel.
  ASSERT_TRUE(testsupport::waitUntil([&] { return dictation->streamingTranscript().contains("from"); }, 10000));
  EXPECT_TRUE(dictation->streamingTranscript().startsWith(QStringLiteral("Hello")));
  // The panel catches up with the running text's newest word. (Asked afresh on
  // each look: a word seen earlier may have scrolled off a panel that kept up.)
  const auto panelShowsTheNewestWord = [&] {
    const runner::DictationHUDPanel* panel = runnerSide->dictationHUD;
    return panel && panel->displayLines().join(' ').contains(dictation->streamingTranscript().split(' ').last());
  };
  ASSERT_TRUE(testsupport::waitUntil(panelShowsTheNewestWord, 5000))
      << "transcript " << dictation->streamingTranscript().toStdString() << "; panel "
      << (runnerSide->dictationHUD ? runnerSide->dictationHUD->displayLines().join('|').toStdString() : "none");
  x11test::typeKey(x11test::dictationKey(), false);
  ASSERT_TRUE(testsupport::waitUntil([&] { return field.text() == QStringLiteral("Hello from the fake service."); }, 15000))
      << field.text().toStdString();
  ASSERT_TRUE(testsupport::waitUntil([&] { return !dictation->isDictationModeActive(); }, 5000));
  // What was cleaned up is the panel's last text.
  const QJsonArray cleanups = requestsTo(QStringLiteral("POST"), QStringLiteral("/v2/dictations/process-text"));
  ASSERT_EQ(cleanups.size(), 1);
  EXPECT_TRUE(cleanups[0][QStringLiteral("body")].toString().startsWith(QStringLiteral("Hello from")));
  EXPECT_EQ(requestsTo(QStringLiteral("POST"), QStringLiteral("/v2/dictations")).size(), 1);
}

TEST_F(DictationHotkeyX11, BatchTheReleaseCompletesTheRecordingAndPastesIt) {
  focusField();
  makeHolder("DictationMode.batch");
  x11test::typeKey(x11test::dictationKey(), true);
  ASSERT_TRUE(testsupport::waitUntil([&] { return dictation->isListening(); }, 5000));
  testsupport::waitUntil([] { return false; }, 1500);
  x11test::typeKey(x11test::dictationKey(), false);
  ASSERT_TRUE(testsupport::waitUntil([&] { return field.text() == QStringLiteral("Hello from the fake service."); }, 15000))
      << field.text().toStdString();
  EXPECT_EQ(requestsTo(QStringLiteral("POST"), QStringLiteral("/v2/dictations/process-audio")).size(), 1);
  EXPECT_TRUE(requestsTo(QStringLiteral("POST"), QStringLiteral("/v2/dictations/process-text")).isEmpty());
}

}  // namespace
}  // namespace dictationtest
