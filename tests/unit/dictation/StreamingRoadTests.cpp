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
#include "features/library/LibraryProvider.h"
#include "services/Preferences.h"
#include "features/library/desktop/DesktopRecordingActions.h"
#include "features/quick_dictation/ProviderDictationSource.h"
#include "features/recording/MacRecordingProvider.h"
#include "features/settings/SettingsProvider.h"
#include "features/team/TeamProvider.h"
#include "services/AuthCallbackRelay.h"
#include "services/AuthService.h"
#include "services/UrlLauncher.h"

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

// Each test runs a real DictationProvider between two fakes: the runner's side of the messenger,
// which records the panel and paste calls and gives the audio, and the base's scripted speech
// socket. The tests then compare what both sides recorded with the clipboard and error lists kept
// here.
class StreamingRoad : public StreamingFixture {
 protected:
  // The mode is written to the store before the holder is made, and the assertion shows that the
  // new holder took it from there. Without it a test could run on the batch road and fail for
  // reasons hard to see.
  void SetUp() override {
    StreamingFixture::SetUp();
    prefs.store->setString(QString::fromLatin1(DictationProvider::kModePreferenceKey), QStringLiteral("DictationMode.streaming"));
    mic.microphone = true;
    remakeWithSettings(nullptr);
    ASSERT_EQ(dictation->dictationMode(), app::DictationMode::streaming);
  }
  // A holder with the settings holder the program gives it (or none).
  void remakeWithSettings(app::SettingsProvider* settings) {
    // The old holder goes first, so that two holders are not alive on the same messenger while the
    // new one is being built.
    dictation.reset();
    DictationProvider::Services s = recordingtest::dictationServices(&messenger.app(), &permissions, &unused);
    s.rest = rest;
    s.settings = settings;
    s.preferences = prefs.store.get();
    s.tray = &tray;
    // Copies are appended instead of replacing the last one, so a text copied twice shows as a
    // second entry in the comparisons.
    s.copyToClipboard = [this](QString text) -> QCoro::Task<> {
      clipboard << text;
      co_return;
    };
    // Messages are collected in the same way: a comparison with a one-element list also proves
    // that a failure was reported just once.
    s.reportError = [this](const QString& message) { errors << message; };
    dictation = std::make_unique<DictationProvider>(std::move(s));
  }
  void remakeWithSettings(app::SettingsProvider& settings) { remakeWithSettings(&settings); }
  void TearDown() override {
    // The holder uses the base's client, preferences and tray, so it must be gone before the base
    // takes them down.
    dictation.reset();
    StreamingFixture::TearDown();
  }
  // A dictation passes from listening to processing on its way to the end, so one flag going down
  // is not enough. The tests wait until all four are down before they look at the results.
  bool idle() const {
    return !dictation->isDictationModeActive() && !dictation->isListening() && !dictation->isProcessing() &&
           !dictation->isStreaming();
  }
  // Speaks from the activation for `ms` of real time.
  void press(int ms) {
    // The clock starts once the stream is up, so the start-up time does not shorten the speech.
    // The wait's own limit lies a second above the duration, so the elapsed time ends it, not the
    // limit.
    librarytest::run(dictation->activateDictationMode(true));
    ASSERT_TRUE(testsupport::waitUntil([&] { return dictation->isStreaming(); }));
    QElapsedTimer t;
    t.start();
    testsupport::waitUntil([&] { return t.elapsed() >= ms; }, ms + 1000);
  }
  void releaseAndSettle() {
    // The stop's task can be ready before the cleaned text has arrived, so both it and the idle
    // state are awaited. The final drain lets calls that are still queued reach the fakes before
    // the checks.
    auto stop = dictation->stopStreamingListening();
    ASSERT_TRUE(testsupport::waitUntil([&] { return stop.isReady() && idle(); }, 15000));
    testsupport::drainEvents();
  }
  // The runner's log is not cleared between dictations, so a test with several of them gets the
  // texts of all of them, oldest first.
  QStringList panelTexts() const {
    QStringList out;
    for (const auto& c : runner.log) {
      if (c.method == QLatin1String("updateDictationTranscriptionText")) out << c.arguments.toString();
    }
    return out;
  }
  // The clean-up request goes to a longer path under this one and is not counted: a full dictation
  // makes one of each and still gives 1 here.
  int saves() { return int(requestsTo(QStringLiteral("POST"), QStringLiteral("/v2/dictations")).size()); }

  recordingtest::SilentRecordingSounds silence;
  // The two runner fakes below are built on this messenger, so it has to be declared before them
  // and outlive them.
  engine::BinaryMessenger messenger;
  recordingtest::FakeRecordingRunner runner{messenger};
  recordingtest::FakeDictationAudioRunner mic{messenger};
  recordingtest::ScriptedPermissions permissions;
  recordingtest::ScriptedDictationRecorder unused;
  // Declared after the fakes it is given addresses of, so it would be destroyed before them even
  // without the reset in TearDown.
  std::unique_ptr<DictationProvider> dictation;
  QStringList clipboard;
  QStringList errors;
};

TEST_F(StreamingRoad, TheHotKeyStreamsPartialsToThePanelAndTheReleasePastesTheCleanedText) {
  app::HotkeyService hotkeys(messenger.app());
  QLabel page;
  auto init = hotkeys.initialize({nullptr, nullptr, [&]() -> QWidget* { return &page; }, dictation.get()});
  // The press comes in as the call the runner makes, so the hot-key service and the holder are
  // tested together, not the holder alone.
  ASSERT_TRUE(testsupport::callChannel(messenger.runner(), kWindowControl, QStringLiteral("onFnKeyPressed"))->isSuccess());
  ASSERT_TRUE(testsupport::waitUntil([&] { return dictation->isStreaming(); }));
  // Three texts are needed so that the comparison of neighbours below has something to compare.
  ASSERT_TRUE(testsupport::waitUntil([&] { return panelTexts().size() >= 3; }, 10000));
  EXPECT_EQ(mic.calls, QStringList{"startCapture"});

  ASSERT_TRUE(testsupport::callChannel(messenger.runner(), kWindowControl, QStringLiteral("onFnKeyReleased"))->isSuccess());
  // The release returns before the cleaned text; the completion follows.
  ASSERT_TRUE(testsupport::waitUntil([&] { return idle(); }, 15000));
  testsupport::drainEvents();

  const QStringList texts = panelTexts();
  // The proxy may repeat a transcript as the audio goes on; the panel should get a text only when
  // it differs from the one before.
  for (int i = 1; i < texts.size(); ++i) EXPECT_NE(texts[i], texts[i - 1]);
  EXPECT_TRUE(texts.first() == QStringLiteral("Hello"));
  // Everything the microphone gave reached the proxy, and its last text was cleaned up.
  const QJsonObject session = speechSessions().last().toObject();
  EXPECT_EQ(session["bytes"].toInteger(), mic.pushedBytes);
  EXPECT_EQ(cleanupBodies(), QStringList{texts.last()});
  // This is the fake service's answer and not the words of the socket, so finding it here shows
  // that the raw transcript was not what was copied.
  EXPECT_EQ(clipboard, QStringList{"Hello from the fake service."});
  EXPECT_EQ(dictation->lastDictation(), QStringLiteral("Hello from the fake service."));
  EXPECT_EQ(saves(), 1);
  EXPECT_EQ(runner.count(QStringLiteral("globalPaste")), 1);
  EXPECT_EQ(mic.calls, (QStringList{"startCapture", "stopCapture"}));
  // The end: paste after hiding the panel, then the clean-up of both roads.
  const QStringList tail = runner.sequence().mid(runner.sequence().lastIndexOf(QStringLiteral("globalPaste")) - 1);
  // Cutting the log from one call before the last paste keeps the partial updates, whose number
  // depends on timing, out of the comparison.
  EXPECT_EQ(tail, (QStringList{"hideDictationHUD", "globalPaste", "setDictationActive", "updateDictationProcessingState",
                               "updateDictationRecordingState", "hideDictationHUD"}));
  EXPECT_FALSE(tray.isDictationModeActive());
  EXPECT_TRUE(errors.isEmpty());
}

// AuthService needs a launcher, and this one refuses every address, so no test run opens a real
// browser.
class NoBrowser : public app::UrlLauncher {
 public:
  bool openUrl(const QUrl&) override { return false; }
};

TEST_F(StreamingRoad, EveryStopEndsTheStreamAndTheNextDictationStartsAtOnce) {
  app::HotkeyService hotkeys(messenger.app());
  QLabel page;
  auto init = hotkeys.initialize({nullptr, nullptr, [&]() -> QWidget* { return &page; }, dictation.get()});
  // The home panel as the program composes it.
  NoBrowser browser;
  app::AuthCallbackRelay relay;
  app::AuthService auth{*rest, browser, relay};
  app::TeamProvider teams{auth, *prefs.store};
  app::LibraryProvider library{*prefs.store, rest};
  app::MacRecordingProvider screen{app::MacRecordingMode::screenWithAudio,
                                   recordingtest::recordingServices(&messenger.app(), &permissions, &teams, &library)};
  app::MacRecordingProvider audio{app::MacRecordingMode::audioOnly,
                                  recordingtest::recordingServices(&messenger.app(), &permissions, &teams, &library)};
  app::DesktopRecordingActions home({screen, audio, *dictation, nullptr, teams, library, hotkeys}, {});
  const auto runnerCall = [&](const char* method) {
    // The method name is captured by value because the outer parameter is gone when the case runs.
    // ASSERT_TRUE returns from this inner lambda alone, so a failed call is recorded while the
    // test goes on.
    return [&, method] {
      ASSERT_TRUE(testsupport::callChannel(messenger.runner(), kWindowControl, QString::fromLatin1(method))->isSuccess());
    };
  };
  struct Case {
    const char* name;
    std::function<void()> stop;
    int pastes;  // the tray's stop ends the activation first: copied, not pasted
  };
  const std::vector<Case> cases = {
      {"the home panel", [&] { librarytest::run(home.stop()); }, 1},
      {"the hot-key release", runnerCall("onFnKeyReleased"), 1},
      {"the panel's stop", runnerCall("stopDictation"), 1},
      {"the panel closed", runnerCall("onHUDClosed"), 1},
      {"the tray", [&] { librarytest::run(dictation->deactivateDictationMode()); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clipboard.clear();
    mic.calls.clear();
    // The runner's log runs on through the cases, so each one counts its pastes from this number.
    const int pastesBefore = runner.count(QStringLiteral("globalPaste"));
    press(600);
    // Stopping before any word has come could end in an empty final text, which copies nothing,
    // and the case would then say little about the stop itself.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !dictation->streamingTranscript().isEmpty(); }, 10000));
    c.stop();
    ASSERT_TRUE(testsupport::waitUntil([&] { return idle(); }, 15000));
    testsupport::drainEvents();
    // The calls were cleared at the start of the case, so a second start or a second stop of the
    // microphone would show here.
    EXPECT_EQ(mic.calls, (QStringList{"startCapture", "stopCapture"}));
    EXPECT_FALSE(mic.capturing) << "the microphone is closed";
    EXPECT_FALSE(speechSessions().last()[QStringLiteral("closed_at")].isNull()) << "the socket is closed";
    EXPECT_EQ(clipboard, QStringList{"Hello from the fake service."});
    EXPECT_EQ(runner.count(QStringLiteral("globalPaste")) - pastesBefore, c.pastes);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();
    // A stop with nothing running changes nothing.
    c.stop();
    testsupport::drainEvents();
    // The case's own stop is repeated on an idle holder: an entry point that treated it as a
    // toggle would start a new dictation and fail here.
    EXPECT_TRUE(idle());
  }
  // And the hot key dictates again at once.
  press(300);
  releaseAndSettle();
  // The list is cleared only at the start of a case, so it still holds the text of the last one;
  // this dictation adds the second.
  EXPECT_EQ(clipboard.size(), 2);
}

TEST_F(StreamingRoad, AShortcutWithTheDictationKeySendsNothingAndLeavesNoPanel) {
  app::HotkeyService hotkeys(messenger.app());
  QLabel page;
  auto init = hotkeys.initialize({nullptr, nullptr, [&]() -> QWidget* { return &page; }, dictation.get()});
  for (const bool duringStart : {false, true}) {
    SCOPED_TRACE(duringStart ? "while the microphone opens" : "while listening");
    mic.calls.clear();
    // Holding the permission check keeps the activation unfinished, so that the shortcut arrives
    // while the start is still under way.
    permissions.holdCheck = duringStart;
    ASSERT_TRUE(testsupport::callChannel(messenger.runner(), kWindowControl, QStringLiteral("onFnKeyPressed"))->isSuccess());
    // Only the second round can wait for a transcript; in the first the start is still held and no
    // audio has been heard.
    if (!duringStart) ASSERT_TRUE(testsupport::waitUntil([&] { return !dictation->streamingTranscript().isEmpty(); }, 10000));
    ASSERT_TRUE(testsupport::callChannel(messenger.runner(), kWindowControl, QStringLiteral("onDictationShortcut"))->isSuccess());
    // Released after the shortcut, so the held start goes on and has to notice that it was called
    // off.
    permissions.holdCheck = false;
    ASSERT_TRUE(testsupport::waitUntil([&] { return idle(); }, 10000));
    // The condition is never true, so this just runs the event loop for 300 ms and gives a late
    // completion the time to show itself.
    testsupport::waitUntil([] { return false; }, 300);
    // Both rounds expect the pair, also the one interrupted during the start: a capture that does
    // begin must be closed again.
    EXPECT_EQ(mic.calls, (QStringList{"startCapture", "stopCapture"}));
    EXPECT_EQ(runner.sequence().last(), QStringLiteral("hideDictationHUD"));
    EXPECT_FALSE(tray.isDictationModeActive());
  }
  // These checks stand after the loop and cover both rounds, since nothing was cleared on the way
  // except the microphone's calls.
  EXPECT_TRUE(cleanupBodies().isEmpty());
  EXPECT_EQ(saves(), 0);
  EXPECT_TRUE(clipboard.isEmpty());
  EXPECT_EQ(runner.count(QStringLiteral("globalPaste")), 0);
  EXPECT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();
}

TEST_F(StreamingRoad, AGatewayPageIsNeverPastedAndAProxyThatNeverAnswersSaysSo) {
  const QString page = QStringLiteral("<html><body><h1>502 Bad Gateway</h1></body></html>");
  struct Case {
    const char* name;
    QJsonObject script;
    bool fails;
  };
  // In the first case the usual transcripts follow the page, so it is skipped and the dictation
  // succeeds. In the silent ones no transcript follows, so audio was sent and nothing usable came
  // back, which has to be an error and not an empty dictation.
  const std::vector<Case> cases = {
      {"a gateway's page among the transcripts", {{"raw", QJsonArray{page}}}, false},
      {"only a gateway's page", {{"raw", QJsonArray{page}}, {"silent", true}}, true},
      {"no frame at all", {{"silent", true}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clipboard.clear();
    errors.clear();
    scriptSpeechOnce(c.script);
    press(600);
    releaseAndSettle();
    // The log spans the cases, so each round also checks the panel texts of the rounds before it.
    for (const QString& text : panelTexts()) EXPECT_FALSE(text.contains(QLatin1String("Gateway")));
    if (c.fails) {
      EXPECT_EQ(errors, QStringList{DictationProvider::kStreamingFailedText});
      EXPECT_TRUE(clipboard.isEmpty());
    } else {
      EXPECT_TRUE(errors.isEmpty());
      EXPECT_EQ(clipboard, QStringList{"Hello from the fake service."});
    }
  }
  // Three dictations and one paste: only the first case had a text to give.
  EXPECT_EQ(runner.count(QStringLiteral("globalPaste")), 1);
}

TEST_F(StreamingRoad, TheQuickDictationSourceStopsTheStreamAndSavesIntoTheHoldersHistory) {
  // The holder with the settings holder the program gives it.
  app::SettingsProvider settings({.rest = *rest});
  // The history is checked through this settings holder, so the dictation holder must be rebuilt
  // around it; the one from SetUp has none.
  remakeWithSettings(settings);
  app::ProviderDictationSource source(*dictation);
  // Activated through the source and not through press(), because this way of starting must end
  // without a paste.
  librarytest::run(source.activateDictationMode());
  ASSERT_TRUE(testsupport::waitUntil([&] { return source.isStreaming(); }));
  ASSERT_TRUE(testsupport::waitUntil([&] { return !source.streamingTranscript().isEmpty(); }, 10000));
  librarytest::run(source.stopStreamingListening());
  ASSERT_TRUE(testsupport::waitUntil([&] { return idle(); }, 15000));
  EXPECT_EQ(mic.calls, (QStringList{"startCapture", "stopCapture"}));
  EXPECT_EQ(cleanupBodies().size(), 1) << "the streaming road's own completion";
  EXPECT_EQ(runner.count(QStringLiteral("globalPaste")), 0) << "the sheet's dictation does not paste";
  // An assertion and not an expectation, as the id is dereferenced below; the history check after
  // it guards first() in the same way.
  ASSERT_TRUE(source.lastDictationId().has_value());
  ASSERT_FALSE(settings.dictationHistory().isEmpty());

  // The sheet's Save stores the edit under the dictation's id.
  const app::MobileDictationSheet::Services sheet = source.sheetServices();
  EXPECT_EQ(sheet.dictation, &source);
  ASSERT_TRUE(sheet.updateDictationInHistory);
  librarytest::run(sheet.updateDictationInHistory(*source.lastDictationId(), QStringLiteral("Edited by hand.")));
  // Asking for a PUT under the dictation's own id shows that the edit changed the saved entry
  // instead of adding another.
  const QJsonArray updates = requestsTo(QStringLiteral("PUT"), QStringLiteral("/v2/dictations/") + *source.lastDictationId());
  ASSERT_EQ(updates.size(), 1);
  EXPECT_TRUE(updates[0][QStringLiteral("body")].toString().contains(QStringLiteral("Edited by hand.")));
  // The edit must also reach the local history, so that the list shows it without being loaded
  // again.
  EXPECT_EQ(settings.dictationHistory().first().text, QStringLiteral("Edited by hand."));
}

TEST_F(StreamingRoad, TheSettingsLanguageIsAskedForAndTheListenersSeeTheServicesText) {
  app::SettingsProvider settings({.rest = *rest});
  // The language is set at the service and not on the holder, so the "de" in the socket's query
  // must have been read from there. The client is passed as a parameter because a coroutine keeps
  // its parameters in its own frame, while captures stay in the lambda object.
  librarytest::run([](app::ApiClient* client) -> QCoro::Task<> {
    auto posting = client->post(QStringLiteral("/settings/output-language"), QJsonObject{{"outputLanguage", "de"}});
    co_await posting;
  }(rest));
  remakeWithSettings(settings);
  // The service stores its own version of the text.
  scriptAnswer({{"route", "save"}, {"text", "Hello, processed by the service."}, {"times", 1}});
  // What a listener sees once the completion has the saved text.
  QStringList seen;
  bool menuRefreshedFirst = false;
  QObject::connect(dictation.get(), &DictationProvider::changed, [&] {
    // Judged only at the first transcript heard, before it is added to the list. If another text
    // came first, the list is no longer empty, the flag stays false and the test fails.
    if (dictation->transcript() == QLatin1String("Hello, processed by the service.") && seen.isEmpty()) {
      menuRefreshedFirst = dictation->lastDictation() == dictation->transcript();
    }
    if (!dictation->transcript().isEmpty()) seen << dictation->transcript();
  });
  press(600);
  releaseAndSettle();
  EXPECT_EQ(speechSessions().last()[QStringLiteral("query")][QStringLiteral("language")].toString(), QStringLiteral("de"));
  ASSERT_FALSE(seen.isEmpty());
  EXPECT_EQ(seen.last(), QStringLiteral("Hello, processed by the service."));
  EXPECT_TRUE(menuRefreshedFirst) << "the last dictation (the tray's Paste Last) is set before listeners hear";
  EXPECT_EQ(clipboard, QStringList{"Hello, processed by the service."});
}

TEST_F(StreamingRoad, TheWordsOfTheTailAreKeptEvenAfterASlowConnect) {
  // The socket opens when the tail is nearly over: the held audio is still
  // being sent at its own pace when the capture stops.
  scriptSpeech({{"connect_delay_ms", 1000}, {"times", 1}});
  // 300 ms of speech and the 750 ms tail make 1050 ms, just past the 1000 ms delay of the
  // connection, so nearly all the audio is held before any can be sent.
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
  // For 33,600 bytes, 8,000 to a word, the expected count is 4. The limit of 20 would matter only
  // from 160,000 bytes on, about five seconds of speech.
  ASSERT_EQ(cleanupBodies().size(), 1);
  EXPECT_EQ(cleanupBodies()[0].split(QLatin1Char(' ')).size(), words);
  EXPECT_EQ(clipboard.size(), 1);
}

TEST_F(StreamingRoad, ASocketStillConnectingAfterTheBoundFailsInsteadOfPastingNothing) {
  // Past the end's bound (the tail, then 5 s) and within the connect's 10 s.
  scriptSpeech({{"connect_delay_ms", 8000}, {"times", 1}});
  // 200 ms of speech, the 750 ms tail and the 5 s bound end at about 5950 ms, before the socket
  // opens at 8000 ms, so the bound is what ends this dictation.
  press(200);
  releaseAndSettle();
  EXPECT_EQ(errors, QStringList{DictationProvider::kStreamingFailedText});
  // The audio never reached the proxy, so there is no text; ending as a success would look to the
  // user like a dictation that lost its words.
  EXPECT_TRUE(clipboard.isEmpty());
  EXPECT_EQ(runner.count(QStringLiteral("globalPaste")), 0);
  EXPECT_FALSE(tray.isDictationModeActive());
}

TEST_F(StreamingRoad, AProxyErrorDuringTheTailEndsTheDictationOnce) {
  // The error comes at 500 ms of audio: after the release, within the tail.
  scriptSpeech({{"error_after_bytes", 16000}, {"times", 1}});
  // At 32,000 bytes a second the error is due 500 ms in. The release comes at 250 ms and the tail
  // runs to 1000 ms, which leaves room on both sides for a slow timer.
  press(250);
  releaseAndSettle();
  // The failure meets a stop that is already under way, and both lead to the end; one message
  // shows that only one of them reported it.
  EXPECT_EQ(errors, QStringList{DictationProvider::kStreamingFailedText});
  EXPECT_EQ(runner.count(QStringLiteral("globalPaste")), 0);
  EXPECT_TRUE(cleanupBodies().isEmpty());
  EXPECT_EQ(mic.calls, (QStringList{"startCapture", "stopCapture"}));
}

TEST_F(StreamingRoad, ACancelledDictationCompletesNothing) {
  press(600);
  librarytest::run(dictation->cancelDictation());
  ASSERT_TRUE(testsupport::waitUntil([&] { return idle(); }, 5000));
  // Idle comes first and a stray completion could follow, so the events run for another 300 ms
  // before the checks.
  testsupport::waitUntil([] { return false; }, 300);
  EXPECT_TRUE(cleanupBodies().isEmpty());
  EXPECT_TRUE(clipboard.isEmpty());
  EXPECT_EQ(runner.count(QStringLiteral("globalPaste")), 0);
  EXPECT_EQ(mic.calls, (QStringList{"startCapture", "stopCapture"}));
  // Cancelling is the user's choice and not a failure, so no message is shown.
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(StreamingRoad, AThankYouEndsWithNothingSavedOrPasted) {
  scriptSpeech({{"words", QJsonArray{"Thank", "you."}}, {"times", 1}});
  press(800);
  releaseAndSettle();
  // The filter looks at the final text only: the panel still showed the words while they were
  // spoken.
  EXPECT_EQ(panelTexts().last(), QStringLiteral("Thank you."));
  EXPECT_TRUE(cleanupBodies().isEmpty());
  EXPECT_EQ(saves(), 0);
  EXPECT_TRUE(clipboard.isEmpty());
  EXPECT_EQ(runner.count(QStringLiteral("globalPaste")), 0);
  EXPECT_GE(runner.count(QStringLiteral("hideDictationHUD")), 1);
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(StreamingRoad, AFailedCleanUpPastesTheRawTextWithItsDashesReplaced) {
  // The words are joined with a space, so the raw text is the first word with its dash, a space,
  // then "yes"; only the dash changes on the way to the clipboard.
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
  // 12,000 bytes are 375 ms of audio, so one word at 8,000 bytes is already in when the socket
  // fails.
  const std::vector<Case> cases = {{"proxy error", {{"error_after_bytes", 12000}, {"error", "quota exceeded"}}},
                                   {"dropped", {{"drop_after_bytes", 12000}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    mic.calls.clear();
    QJsonObject script = c.script;
    script["times"] = 1;
    scriptSpeech(script);
    // Activated without press() and never released, so the failure alone has to close the
    // microphone and end the activation.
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
    EXPECT_FALSE(tray.isDictationModeActive());
    // The word heard before the failure must not stay behind, or it could appear in the next
    // dictation.
    EXPECT_TRUE(dictation->streamingTranscript().isEmpty());
    EXPECT_EQ(runner.sequence().last(), QStringLiteral("setDictationActive"));
  }
  // A stop with nothing streaming only logs.
  auto stop = dictation->stopStreamingListening();
  // Checked without running any events: the stop must be finished on return, as there is no stream
  // to wait for.
  EXPECT_TRUE(stop.isReady());
}

}  // namespace
}  // namespace dictationtest
