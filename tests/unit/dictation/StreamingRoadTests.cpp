// The holder's streaming road with the runner's microphone pushing real-time
// chunks into the fake speech-to-text socket: partial texts on the panel, the
// tail that keeps the last words, the completion shared with the batch road,
// and every failure ending with nothing pasted.
#include "DictationAudioFakes.h"
#include "RecordingFakes.h"
#include "StreamingFixture.h"
#include "ChannelCall.h"
#include "TestWait.h"

#include "engine/ChannelNames.h"
#include "features/desktop_integration/SystemTrayService.h"
#include "features/dictation/DictationProvider.h"
#include "features/dictation/DictationService.h"
#include "features/dictation/HotkeyService.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QThread>

#include <gtest/gtest.h>

namespace dictationtest {
namespace {

using app::DictationProvider;
using namespace std::chrono_literals;

const QString kWindowControl = QString::fromLatin1(engine::channels::kWindowControl);

class StreamingRoad : public StreamingFixture {
 protected:
  void SetUp() override {
    StreamingFixture::SetUp();
    app::SystemTrayService::reset();
    prefs.store->setString(QString::fromLatin1(DictationProvider::kModePreferenceKey), QStringLiteral("DictationMode.streaming"));
    mic.microphone = true;
    DictationProvider::Services s = recordingtest::dictationServices(&messenger.app(), &permissions, &unused);
    s.rest = rest.get();
    s.copyToClipboard = [this](QString text) -> QCoro::Task<> {
      clipboard << text;
      co_return;
    };
    s.reportError = [this](const QString& message) { errors << message; };
    dictation = std::make_unique<DictationProvider>(std::move(s));
    ASSERT_EQ(dictation->dictationMode(), app::DictationMode::streaming);
  }
  void TearDown() override {
    dictation.reset();
    app::SystemTrayService::reset();
    StreamingFixture::TearDown();
  }
  bool idle() const {
    return !dictation->isDictationModeActive() && !dictation->isListening() && !dictation->isProcessing() &&
           !dictation->isStreaming();
  }
  // Speaks from the activation for `ms` of real time.
  void press(int ms) {
    librarytest::run(dictation->activateDictationMode(true));
    ASSERT_TRUE(testsupport::waitUntil([&] { return dictation->isStreaming(); }));
    QElapsedTimer t;
    t.start();
    testsupport::waitUntil([&] { return t.elapsed() >= ms; }, ms + 1000);
  }
  void releaseAndSettle() {
    auto stop = dictation->stopStreamingListening();
    ASSERT_TRUE(testsupport::waitUntil([&] { return stop.isReady() && idle(); }, 15000));
    testsupport::drainEvents();
  }
  QStringList panelTexts() const {
    QStringList out;
    for (const auto& c : runner.log) {
      if (c.method == QLatin1String("updateDictationTranscriptionText")) out << c.arguments.toString();
    }
    return out;
  }
  int saves() { return int(requestsTo(QStringLiteral("POST"), QStringLiteral("/v2/dictations")).size()); }

  recordingtest::SilentRecordingSounds silence;
  engine::BinaryMessenger messenger;
  recordingtest::FakeRecordingRunner runner{messenger};
  recordingtest::FakeDictationAudioRunner mic{messenger};
  recordingtest::ScriptedPermissions permissions;
  recordingtest::ScriptedDictationRecorder unused;
  std::unique_ptr<DictationProvider> dictation;
  QStringList clipboard;
  QStringList errors;
};

TEST_F(StreamingRoad, TheHotKeyStreamsPartialsToThePanelAndTheReleasePastesTheCleanedText) {
  app::HotkeyService hotkeys(messenger.app());
  QLabel page;
  auto init = hotkeys.initialize({nullptr, nullptr, [&]() -> QWidget* { return &page; }, dictation.get()});
  ASSERT_TRUE(testsupport::callChannel(messenger.runner(), kWindowControl, QStringLiteral("onFnKeyPressed"))->isSuccess());
  ASSERT_TRUE(testsupport::waitUntil([&] { return dictation->isStreaming(); }));
  ASSERT_TRUE(testsupport::waitUntil([&] { return panelTexts().size() >= 3; }, 10000));
  EXPECT_EQ(mic.calls, QStringList{"startCapture"});

  ASSERT_TRUE(testsupport::callChannel(messenger.runner(), kWindowControl, QStringLiteral("onFnKeyReleased"))->isSuccess());
  // The release returns before the cleaned text; the completion follows.
  ASSERT_TRUE(testsupport::waitUntil([&] { return idle(); }, 15000));
  testsupport::drainEvents();

  const QStringList texts = panelTexts();
  for (int i = 1; i < texts.size(); ++i) EXPECT_NE(texts[i], texts[i - 1]);
  EXPECT_TRUE(texts.first() == QStringLiteral("Hello"));
  // Everything the microphone gave reached the proxy, and its last text was cleaned up.
  const QJsonObject session = speechSessions().last().toObject();
  EXPECT_EQ(session["bytes"].toInteger(), mic.pushedBytes);
  EXPECT_EQ(cleanupBodies(), QStringList{texts.last()});
  EXPECT_EQ(clipboard, QStringList{"Hello from the fake service."});
  EXPECT_EQ(dictation->lastDictation(), QStringLiteral("Hello from the fake service."));
  EXPECT_EQ(saves(), 1);
  EXPECT_EQ(runner.count(QStringLiteral("globalPaste")), 1);
  EXPECT_EQ(mic.calls, (QStringList{"startCapture", "stopCapture"}));
  // The end: paste after hiding the panel, then the clean-up of both roads.
  const QStringList tail = runner.sequence().mid(runner.sequence().lastIndexOf(QStringLiteral("globalPaste")) - 1);
  EXPECT_EQ(tail, (QStringList{"hideDictationHUD", "globalPaste", "setDictationActive", "updateDictationProcessingState",
                               "updateDictationRecordingState", "hideDictationHUD"}));
  EXPECT_FALSE(app::SystemTrayService::isDictationModeActive());
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(StreamingRoad, TheWordsOfTheTailAreKeptEvenAfterASlowConnect) {
  // The socket opens when the tail is nearly over: the held audio is still
  // being sent at its own pace when the capture stops.
  scriptSpeech({{"connect_delay_ms", 1000}, {"times", 1}});
  press(300);
  releaseAndSettle();
  const QJsonObject session = speechSessions().last().toObject();
  // All audio, the 750 ms after the release included, reached the proxy ...
  EXPECT_EQ(session["bytes"].toInteger(), mic.pushedBytes);
  // 300 ms held and the 750 ms tail: 33.6 kB at 32 kB/s; a loaded machine's capture timer loses a
  // chunk or two, and anything over 28 kB still holds most of the tail.
  EXPECT_GE(mic.pushedBytes, 28 * 1000);
  // ... and the text that was cleaned up holds a word for every 250 ms of it.
  const int words = int(std::min<qint64>(20, mic.pushedBytes / 8000));
  ASSERT_EQ(cleanupBodies().size(), 1);
  EXPECT_EQ(cleanupBodies()[0].split(QLatin1Char(' ')).size(), words);
  EXPECT_EQ(clipboard.size(), 1);
}

TEST_F(StreamingRoad, ASocketStillConnectingAfterTheBoundFailsInsteadOfPastingNothing) {
  scriptSpeech({{"connect_delay_ms", 6000}, {"times", 1}});
  press(200);
  releaseAndSettle();
  EXPECT_EQ(errors, QStringList{DictationProvider::kStreamingFailedText});
  EXPECT_TRUE(clipboard.isEmpty());
  EXPECT_EQ(runner.count(QStringLiteral("globalPaste")), 0);
  EXPECT_FALSE(app::SystemTrayService::isDictationModeActive());
}

TEST_F(StreamingRoad, AProxyErrorDuringTheTailEndsTheDictationOnce) {
  // The error comes at 500 ms of audio: after the release, within the tail.
  scriptSpeech({{"error_after_bytes", 16000}, {"times", 1}});
  press(250);
  releaseAndSettle();
  EXPECT_EQ(errors, QStringList{DictationProvider::kStreamingFailedText});
  EXPECT_EQ(runner.count(QStringLiteral("globalPaste")), 0);
  EXPECT_TRUE(cleanupBodies().isEmpty());
  EXPECT_EQ(mic.calls, (QStringList{"startCapture", "stopCapture"}));
}

TEST_F(StreamingRoad, ACancelledDictationCompletesNothing) {
  press(600);
  librarytest::run(dictation->cancelDictation());
  ASSERT_TRUE(testsupport::waitUntil([&] { return idle(); }, 5000));
  testsupport::waitUntil([] { return false; }, 300);
  EXPECT_TRUE(cleanupBodies().isEmpty());
  EXPECT_TRUE(clipboard.isEmpty());
  EXPECT_EQ(runner.count(QStringLiteral("globalPaste")), 0);
  EXPECT_EQ(mic.calls, (QStringList{"startCapture", "stopCapture"}));
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(StreamingRoad, AThankYouEndsWithNothingSavedOrPasted) {
  scriptSpeech({{"words", QJsonArray{"Thank", "you."}}, {"times", 1}});
  press(800);
  releaseAndSettle();
  EXPECT_EQ(panelTexts().last(), QStringLiteral("Thank you."));
  EXPECT_TRUE(cleanupBodies().isEmpty());
  EXPECT_EQ(saves(), 0);
  EXPECT_TRUE(clipboard.isEmpty());
  EXPECT_EQ(runner.count(QStringLiteral("globalPaste")), 0);
  EXPECT_GE(runner.count(QStringLiteral("hideDictationHUD")), 1);
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(StreamingRoad, AFailedCleanUpPastesTheRawTextWithItsDashesReplaced) {
  scriptSpeech({{"words", QJsonArray{QStringLiteral("Well\u2014"), "yes"}}, {"times", 1}});
  scriptAnswer({{"route", "process-text"}, {"status", 500}, {"text", "down"}});
  press(800);
  releaseAndSettle();
  EXPECT_EQ(clipboard, QStringList{"Well- yes"});
  EXPECT_EQ(runner.count(QStringLiteral("globalPaste")), 1);
}

TEST_F(StreamingRoad, AProxyErrorOrADroppedSocketEndsTheDictationWithNothingPasted) {
  struct Case {
    const char* name;
    QJsonObject script;
  };
  const std::vector<Case> cases = {{"proxy error", {{"error_after_bytes", 12000}, {"error", "quota exceeded"}}},
                                   {"dropped", {{"drop_after_bytes", 12000}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    mic.calls.clear();
    QJsonObject script = c.script;
    script["times"] = 1;
    scriptSpeech(script);
    librarytest::run(dictation->activateDictationMode(true));
    // The failure comes while the user still speaks.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !errors.isEmpty(); }, 10000));
    ASSERT_TRUE(testsupport::waitUntil([&] { return idle(); }, 10000));
    testsupport::drainEvents();
    EXPECT_EQ(errors, QStringList{DictationProvider::kStreamingFailedText});
    EXPECT_TRUE(clipboard.isEmpty());
    EXPECT_EQ(runner.count(QStringLiteral("globalPaste")), 0);
    EXPECT_EQ(saves(), 0);
    EXPECT_EQ(mic.calls, (QStringList{"startCapture", "stopCapture"}));
    EXPECT_FALSE(mic.capturing);
    EXPECT_FALSE(app::SystemTrayService::isDictationModeActive());
    EXPECT_TRUE(dictation->streamingTranscript().isEmpty());
    EXPECT_EQ(runner.sequence().last(), QStringLiteral("setDictationActive"));
  }
  // A stop with nothing streaming only logs.
  auto stop = dictation->stopStreamingListening();
  EXPECT_TRUE(stop.isReady());
}

}  // namespace
}  // namespace dictationtest
