// The dictation holder's batch road as the runner and the service see it:
// the order of the runner calls and which of them are waited for, the
// completion (save, history, clipboard, paste), every failure's way back to
// idle, the controls, the preload and the sign-in limit, on virtual time.
#include "DictationFixture.h"
#include "RecordingFakes.h"

#include "features/desktop_integration/SystemTray.h"
#include "features/desktop_integration/SystemTrayService.h"
#include "features/desktop_integration/WindowFocusService.h"
#include "features/dictation/DictationProvider.h"
#include "features/dictation/DictationService.h"
#include "features/recording/MacRecordingProvider.h"
#include "features/settings/SettingsProvider.h"
#include "utils/StaleRecordingSweep.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace dictationtest {
namespace {

using app::DictationProvider;
using engine::MethodResponse;
using namespace std::chrono_literals;

// The text expected whenever a test scripts no answer of its own, so it turns up again in the
// clipboard, the save and the history.
const QString kDefaultText = QStringLiteral("Hello from the fake service.");

// Joins a real dictation holder, clean-up service and settings holder to a fake runner, a scripted
// microphone and scripted permissions. A test drives the holder, moves the virtual clock itself
// and reads the effects from the runner's log, the service's requests and the clipboard and error
// lists.
class DictationRoad : public DictationFixture {
 protected:
  void SetUp() override {
    DictationFixture::SetUp();
    // Both the settings holder and the dictation holder take this service as a plain pointer, so
    // it has to exist before either is made.
    cleanup = std::make_unique<app::DictationService>(*rest);
    settings = std::make_unique<app::SettingsProvider>(app::SettingsProvider::Services{.rest = *rest, .dictation = cleanup.get()});
    dictation = make();
  }
  // The holders go in the reverse order of their making, before the fixture below them is torn
  // down. The reset of `settings` matters: it is declared before `cleanup`, so left to the
  // members' own destruction it would outlive the service it points at.
  void TearDown() override {
    dictation.reset();
    settings.reset();
    DictationFixture::TearDown();
  }

  // `edit` runs after the defaults are filled in, so a test can replace or add a single service
  // and keep the rest. When the result is assigned to `dictation`, the new holder is built while
  // the old one still exists.
  std::unique_ptr<DictationProvider> make(std::function<void(DictationProvider::Services&)> edit = {}) {
    DictationProvider::Services s = recordingtest::dictationServices(&messenger.app(), &permissions, &microphone);
    s.rest = rest;
    s.dictation = cleanup.get();
    s.settings = settings.get();
    // A QCoro task starts at once and this one never suspends, so the text is in the list as soon
    // as the call returns.
    s.copyToClipboard = [this](QString text) -> QCoro::Task<> {
      clipboard << text;
      co_return;
    };
    s.reportError = [this](const QString& message) { errors << message; };
    s.temporaryDirectory = dir.path();
    s.preferences = prefs.store.get();
    s.tray = &tray;
    if (edit) edit(s);
    return std::make_unique<DictationProvider>(std::move(s));
  }

  // Draining afterwards lets the work that the clock has just made due run before the test looks
  // at the result.
  void advance(std::chrono::milliseconds by) {
    time.clock.advance(by);
    testsupport::drainEvents();
  }
  // The flags are separate and do not fall together: after a failed transcription the processing
  // flag is down while the mode stays active for another 200 ms. Waiting for one of them alone
  // would end too early.
  bool idle() const {
    return !dictation->isDictationModeActive() && !dictation->isListening() && !dictation->isProcessing();
  }
  // Moves virtual time on in small steps while the service answers, until `done`.
  bool settle(const std::function<bool()>& done) {
    return testsupport::waitUntil([&] {
      // Checked before the clock moves, so a condition that already holds costs no virtual time.
      if (done()) return true;
      time.clock.advance(20ms);
      return done();
    }, 15000);
  }
  // Returns void because gtest's ASSERT macros need it. The activation's task can finish before
  // the microphone is open, hence the separate wait for the listening state.
  void startListening(bool autoPaste = true) {
    librarytest::run(dictation->activateDictationMode(autoPaste));
    ASSERT_TRUE(testsupport::waitUntil([&] { return dictation->isListening(); }));
    testsupport::drainEvents();  // the prefetch
  }
  // One whole dictation from the activation to idle.
  void dictate(bool autoPaste = true) {
    startListening(autoPaste);
    auto stop = dictation->stopListening();
    // Idle flags alone are not enough: the stop task must have finished too, so that none of its
    // last steps run into whatever the test does next.
    ASSERT_TRUE(settle([&] { return idle() && stop.isReady(); }));
  }
  // `from` is an index into all calls so far; a test notes the length of the log before an action
  // and reads what the action added.
  QStringList callsSince(int from) const { return runner.sequence().mid(from); }

  // Declared ahead of the other members here, so virtual time is in place before they are built
  // and lasts until they are gone.
  sessiontest::VirtualTime time;
  sessiontest::LogCapture log;
  recordingtest::SilentRecordingSounds silence;
  engine::BinaryMessenger messenger;
  // Built on the messenger, so it has to stay declared after it.
  recordingtest::FakeRecordingRunner runner{messenger};
  recordingtest::ScriptedPermissions permissions;
  recordingtest::ScriptedDictationRecorder microphone;
  std::unique_ptr<app::SettingsProvider> settings;
  // The microphone's files are written here, which lets the tests check by path whether a
  // recording was kept or removed.
  QTemporaryDir dir;
  std::unique_ptr<app::DictationService> cleanup;
  std::unique_ptr<DictationProvider> dictation;
  QStringList clipboard;
  QStringList errors;
};

// Follows one dictation from the activation to idle. Activation makes four runner calls, numbers 0
// to 3; stopping then adds seven: the processing state, the hide, the paste and four calls of
// clean-up.
TEST_F(DictationRoad, OneDictationReachesTheRunnerInOrderAndPastesItsText) {
  librarytest::run(dictation->activateDictationMode(true));
  ASSERT_TRUE(testsupport::waitUntil([&] { return dictation->isListening(); }));
  testsupport::drainEvents();
  EXPECT_EQ(runner.sequence(), (QStringList{"setDictationActive", "showDictationHUD", "updateDictationRecordingState",
                                            "getFocusedWindow"}));
  EXPECT_EQ(runner.log[0].arguments.toMap(), (QVariantMap{{"active", true}}));
  EXPECT_EQ(runner.log[1].arguments.toMap(), (QVariantMap{{"offsetForRecording", false}}));
  EXPECT_EQ(runner.log[2].arguments, QVariant(true));
  EXPECT_TRUE(tray.isDictationModeActive());
  EXPECT_TRUE(dictation->isDictationModeActive());
  EXPECT_EQ(microphone.calls, QStringList{"start"});
  EXPECT_TRUE(microphone.path().startsWith(dir.path() + QStringLiteral("/dictation_recording_")));
  advance(3s);
  EXPECT_EQ(dictation->recordingSeconds(), 3);

  // Four at this point, so the calls of the stop start at index 4, the same place that
  // `callsSince(4)` reads from below.
  const int before = int(runner.log.size());
  auto stop = dictation->stopListening();
  EXPECT_TRUE(dictation->isProcessing());
  EXPECT_FALSE(dictation->isListening());
  ASSERT_TRUE(testsupport::waitUntil([&] { return runner.count("hideDictationHUD") == 1; }));
  const QDateTime hidden = runner.timeOf("hideDictationHUD", before);
  EXPECT_EQ(clipboard, QStringList{kDefaultText});  // copied before the panel goes
  // The paste is due 200 ms after the hide. Stopping at 199 ms and adding one more pins the wait
  // from both sides.
  advance(199ms);
  EXPECT_EQ(runner.count("globalPaste"), 0);
  advance(1ms);
  ASSERT_TRUE(testsupport::waitUntil([&] { return idle() && stop.isReady(); }));
  EXPECT_EQ(hidden.msecsTo(runner.timeOf("globalPaste", before)), 200);
  // The panel is hidden twice: once ahead of the paste and once more as the last step of the
  // clean-up, after the active flag, the processing state and the recording state have been taken
  // back.
  EXPECT_EQ(callsSince(4), (QStringList{"updateDictationProcessingState", "hideDictationHUD", "globalPaste",
                                        "setDictationActive", "updateDictationProcessingState",
                                        "updateDictationRecordingState", "hideDictationHUD"}));
  // Offsets from 4: call 4 turns processing on, call 7 sets the mode inactive, and calls 8 and 9
  // turn processing and recording off.
  EXPECT_EQ(runner.log[size_t(before)].arguments, QVariant(true));
  EXPECT_EQ(runner.log[size_t(before) + 3].arguments.toMap(), (QVariantMap{{"active", false}}));
  EXPECT_EQ(runner.log[size_t(before) + 4].arguments, QVariant(false));
  EXPECT_EQ(runner.log[size_t(before) + 5].arguments, QVariant(false));

  // The request carried the recording and the focused window; the save made a history entry.
  const QJsonObject processed = requestsTo("POST", "/v2/dictations/process-audio").first().toObject();
  EXPECT_EQ(processed["bodySize"].toInt(), microphone.recording.size());
  EXPECT_EQ(QJsonDocument::fromJson(processed["query"]["windowContext"].toString().toUtf8())["windowTitle"].toString(),
            QStringLiteral("notes.txt"));
  const QJsonArray saves = requestsTo("POST", "/v2/dictations");
  ASSERT_EQ(saves.size(), 1);
  EXPECT_EQ(QJsonDocument::fromJson(saves[0]["body"].toString().toUtf8()).object(),
            (QJsonObject{{"text", kDefaultText}, {"title", ""}}));
  ASSERT_EQ(settings->dictationHistory().size(), 1);
  EXPECT_EQ(settings->dictationHistory()[0].text, kDefaultText);
  // The history entry and the holder must carry the same id from the save answer. The wrapping
  // makes both sides optional, so a missing id fails the comparison instead of being read.
  EXPECT_EQ(std::optional<QString>(settings->dictationHistory()[0].id), dictation->lastDictationId());
  EXPECT_EQ(dictation->lastDictation(), kDefaultText);
  EXPECT_TRUE(dictation->transcript().isEmpty());
  EXPECT_EQ(dictation->recordingSeconds(), 0);
  EXPECT_FALSE(tray.isDictationModeActive());
  // The file may still be there when the flags turn idle, so pending events run before its absence
  // is checked.
  testsupport::drainEvents();
  EXPECT_FALSE(QFile::exists(microphone.path()));
  EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors.join(" | "));
}

// Holds back the runner's answers one group at a time to tell calls that are merely sent from
// calls that are awaited. A new await on a call that is only sent would stall this test at the
// matching step.
TEST_F(DictationRoad, OnlyThePanelHideAndThePasteAreWaitedFor) {
  for (const char* held : {"setDictationActive", "showDictationHUD", "updateDictationRecordingState", "getFocusedWindow"}) {
    // Indexing alone is enough: it makes the entry for this method, and its calls then stay
    // unanswered until `release`.
    runner.holds[held];
  }
  librarytest::run(dictation->activateDictationMode(true));
  // The microphone opens while the panel, the detector and the window are still unanswered.
  ASSERT_TRUE(testsupport::waitUntil([&] { return dictation->isListening(); }));
  for (const char* held : {"setDictationActive", "showDictationHUD", "updateDictationRecordingState", "getFocusedWindow"}) {
    runner.release(held);
  }
  runner.holds["updateDictationProcessingState"];
  runner.holds["hideDictationHUD"];
  auto stop = dictation->stopListening();
  // The processing state is not waited for before the request ...
  ASSERT_TRUE(testsupport::waitUntil([&] { return runner.count("hideDictationHUD") == 1; }));
  EXPECT_EQ(requestsTo("POST", "/v2/dictations/process-audio").size(), 1);
  // ... the hide is, before the paste.
  advance(2s);
  EXPECT_EQ(runner.count("globalPaste"), 0);
  // The 200 ms count from the answer to the hide and not from the call: the two seconds above
  // passed without a paste, and the wait begins here.
  runner.release("hideDictationHUD");
  testsupport::drainEvents();
  advance(200ms);
  EXPECT_EQ(runner.count("globalPaste"), 1);
  // The clean-up waits for the processing state to be answered.
  ASSERT_TRUE(testsupport::waitUntil([&] { return runner.count("updateDictationProcessingState") == 2; }));
  // Still the single call from the activation. The one that takes the recording state back comes
  // after the processing state in the clean-up and has not been sent yet.
  EXPECT_EQ(runner.count("updateDictationRecordingState"), 1);
  runner.release("updateDictationProcessingState");
  ASSERT_TRUE(testsupport::waitUntil([&] { return runner.count("hideDictationHUD") == 2; }));
  runner.release("hideDictationHUD");
  ASSERT_TRUE(settle([&] { return idle() && stop.isReady(); }));
}

// The words must reach the clipboard and the paste whatever becomes of the save. Only a 201 adds a
// history entry, gives the id and may replace the transcript with the service's own text.
TEST_F(DictationRoad, TheSaveAnswerDecidesTheKeptTextAndTheHistory) {
  struct Case {
    const char* name;
    int status;
    QJsonValue body;
    // When set, the service gives no answer, so `status` and `body` play no part.
    bool drop;
    QString kept;
    bool history;
    std::optional<QString> id;
  };
  // The order is useful: the third and fourth case follow a successful save, so expecting no id
  // also proves that `d_2` from the case before was cleared and not left standing.
  const std::vector<Case> cases = {
      {"201 with the processed text", 201, QJsonObject{{"data", QJsonObject{{"id", "d_1"}, {"text", "Processed."}}}}, false,
       QStringLiteral("Processed."), true, QStringLiteral("d_1")},
      {"201 without text", 201, QJsonObject{{"data", QJsonObject{{"id", "d_2"}}}}, false, kDefaultText, true,
       QStringLiteral("d_2")},
      {"200 instead of 201", 200, QJsonObject{{"data", QJsonObject{{"id", "d_3"}, {"text", "Other."}}}}, false, kDefaultText,
       false, std::nullopt},
      {"no answer at all", 0, QJsonValue(), true, kDefaultText, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service().clearFaults();
    clipboard.clear();
    // Holder, history and runner log carry over from case to case, so the checks compare with the
    // counts taken here.
    const qsizetype historyBefore = settings->dictationHistory().size();
    const int pastesBefore = runner.count("globalPaste");
    testsupport::ScriptedFault fault;
    fault.method = "POST";
    // The fault covers the save and not `/v2/dictations/process-audio`, so the transcription still
    // succeeds and there is a text to fall back on.
    fault.path = "/v2/dictations";
    fault.status = c.status;
    fault.body = c.body;
    fault.drop = c.drop;
    service().scriptFault(fault);
    dictate();
    service().clearFaults();
    EXPECT_EQ(dictation->lastDictation(), c.kept);
    EXPECT_EQ(clipboard, QStringList{c.kept});
    EXPECT_EQ(runner.count("globalPaste"), pastesBefore + 1);
    EXPECT_EQ(settings->dictationHistory().size(), historyBefore + (c.history ? 1 : 0));
    if (c.history) {
      EXPECT_EQ(settings->dictationHistory()[0].text, c.kept);
    }
    EXPECT_EQ(dictation->lastDictationId(), c.id);
  }
}

// On failure the panel is reset first and the mode ends 200 ms later. Success does it the other
// way round, with the wait ahead of the paste and the reset in the clean-up.
TEST_F(DictationRoad, AFailedTranscriptionResetsThePanelAndDeactivates) {
  scriptAnswer({{"text", "busy"}, {"status", 500}, {"times", 1}});
  startListening();
  const int before = int(runner.sequence().size());
  auto stop = dictation->stopListening();
  ASSERT_TRUE(testsupport::waitUntil([&] { return runner.count("hideDictationHUD") == 1; }));
  // Two layers make this text: the holder puts "Failed to process recording: " in front of the
  // service's own message with the status and the body.
  EXPECT_EQ(errors, QStringList{"Failed to process recording: Server-side dictation failed: 500 - busy"});
  EXPECT_FALSE(dictation->isProcessing());
  EXPECT_TRUE(dictation->isDictationModeActive());  // until the 200 ms are over
  advance(200ms);
  ASSERT_TRUE(testsupport::waitUntil([&] { return idle() && stop.isReady(); }));
  // The first four calls switch processing on, take both states back and hide the panel. The last
  // two follow after the 200 ms.
  EXPECT_EQ(callsSince(before), (QStringList{"updateDictationProcessingState", "updateDictationProcessingState",
                                             "updateDictationRecordingState", "hideDictationHUD", "setDictationActive",
                                             "hideDictationHUD"}));
  EXPECT_TRUE(clipboard.isEmpty());
  EXPECT_EQ(requestsTo("POST", "/v2/dictations").size(), 0);
  EXPECT_FALSE(tray.isDictationModeActive());
  // The recording stays for another try.
  EXPECT_TRUE(QFile::exists(microphone.path()));
}

// The fourth dictation still opens the microphone and records; the refusal comes before the
// upload, which is why the service has seen three requests and not four.
TEST_F(DictationRoad, WithoutATokenTheFourthDictationIsRefusedAndNothingIsTyped) {
  QCoro::waitFor(rest->clearToken());
  for (int i = 0; i < DictationProvider::kUnauthenticatedLimit; ++i) dictate();
  EXPECT_EQ(dictation->unauthenticatedDictationCount(), 3);
  EXPECT_EQ(clipboard.size(), 3);
  EXPECT_EQ(runner.count("globalPaste"), 3);
  dictate();
  EXPECT_EQ(requestsTo("POST", "/v2/dictations/process-audio").size(), 3);
  EXPECT_EQ(errors, QStringList{QString::fromLatin1(DictationProvider::kLoginRequiredText)});
  EXPECT_EQ(clipboard.size(), 3);
  EXPECT_EQ(runner.count("globalPaste"), 3);
  // Were the notice kept as the last dictation, a later `pasteLastDictation` would type it into
  // the user's window.
  EXPECT_NE(dictation->lastDictation(), QString::fromLatin1(DictationProvider::kLoginRequiredText));
  EXPECT_FALSE(tray.isDictationModeActive());
  testsupport::drainEvents();
  // A refused recording is removed, unlike one whose transcription failed, which stays on disk.
  EXPECT_FALSE(QFile::exists(microphone.path()));
}

TEST_F(DictationRoad, ASilentServiceEndsInTheFailurePathAndTheNextDictationStarts) {
  scriptAnswer({{"silent", true}, {"times", 1}});
  startListening();
  auto stop = dictation->stopListening();
  ASSERT_TRUE(testsupport::waitUntil([&] { return requestsTo("POST", "/v2/dictations/process-audio").size() == 1; }));
  // The request has arrived, but the holder's side may still have events to handle. They run first
  // so that the idle wait is counting before the clock moves.
  testsupport::drainEvents();
  advance(app::DictationService::kIdleTimeout - 1s);
  EXPECT_TRUE(dictation->isProcessing());
  advance(1s);
  ASSERT_TRUE(testsupport::waitUntil([&] { return !dictation->isProcessing(); }));
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Failed to process recording: "))) << qPrintable(errors[0]);
  ASSERT_TRUE(settle([&] { return idle() && stop.isReady(); }));
  // The script was good for one request, so this dictation gets the default answer. The clipboard
  // then holds its text alone, with nothing from the failed one.
  dictate();
  EXPECT_EQ(clipboard, QStringList{kDefaultText});
}

TEST_F(DictationRoad, ARecordingWithoutSoundIsReportedAndEndsTheDictationWithItsFile) {
  // Length zero is not the only empty recording: 44 bytes are refused with the same message, so
  // the check has to look at more than whether the file has any bytes.
  for (const QByteArray& recording : {QByteArray(), QByteArray(44, 'h')}) {
    errors.clear();
    microphone.recording = recording;
    startListening();
    auto stop = dictation->stopListening();
    ASSERT_TRUE(settle([&] { return idle() && stop.isReady(); }));
    EXPECT_EQ(errors, QStringList{"Audio file is empty - microphone permission may be denied"});
    // Nothing to retry: no file, no panel on "Processing...", no tray flag.
    EXPECT_FALSE(QFile::exists(microphone.path()));
    EXPECT_EQ(runner.sequence().last(), QStringLiteral("hideDictationHUD"));
    EXPECT_FALSE(tray.isDictationModeActive());
  }
  EXPECT_EQ(requestsTo("POST", "/v2/dictations/process-audio").size(), 0);
}

// A file goes only if both its name and its age match. The rows at 25 and 23 hours stand on either
// side of the limit, and the two files of 100 hours stay because of their names.
TEST(StaleRecordings, TheStartRemovesOnlyTheAppsOwnRecordingsOlderThanADay) {
  QTemporaryDir dir;
  // Taken once and handed to the sweep as well, so the ages do not shift while the files are being
  // written.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  struct Row {
    const char* name;
    int ageHours;
    bool removed;
  };
  const std::vector<Row> rows = {
      {"dictation_recording_1.wav", 25, true},  {"dictation_recording_2.wav", 23, false},
      {"recording_1767620000000.m4a", 48, true}, {"recording_3.m4a", 1, false},
      {"notes.txt", 100, false},                 {"screen_chunk_1.mp4", 100, false},
  };
  for (const Row& row : rows) {
    QFile file(dir.filePath(QString::fromLatin1(row.name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.flush();  // a write left for the close would set the time again
    // Qt sets a file's time through its open handle, so this has to happen before `file` goes out
    // of scope.
    ASSERT_TRUE(file.setFileTime(now.addSecs(-3600 * row.ageHours), QFileDevice::FileModificationTime));
  }
  // A link named like a recording is not followed nor removed, nor what it points at.
  QTemporaryDir elsewhere;
  // By name and age the target would qualify for removal, so its survival shows that the link was
  // not followed.
  const QString target = elsewhere.filePath(QStringLiteral("dictation_recording_9.wav"));
  {
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.setFileTime(now.addDays(-5), QFileDevice::FileModificationTime));
  }
  ASSERT_TRUE(QFile::link(target, dir.filePath(QStringLiteral("dictation_recording_8.wav"))));
  // The two removed are the dictation of 25 hours and the recording of 48. The link does not
  // count.
  EXPECT_EQ(app::StaleRecordingSweep::sweep(dir.path(), app::StaleRecordingSweep::patterns(), now), 2);
  for (const Row& row : rows) EXPECT_EQ(QFile::exists(dir.filePath(QString::fromLatin1(row.name))), !row.removed) << row.name;
  EXPECT_TRUE(QFile::exists(target));
  // Asks about the link itself; `QFile::exists` would follow it and answer for the target.
  EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("dictation_recording_8.wav"))).isSymLink());
}

TEST_F(DictationRoad, QuitStopsARunningDictationAndWaitsForItsText) {
  QList<int> exits;
  app::SystemTray::Dependencies deps;
  deps.makeComponent = [] { return std::unique_ptr<app::TrayComponent>(); };
  QStringList copiedAtExit;
  // Takes a copy of the clipboard at the moment of the exit, since a look at the end of the test
  // could not tell whether the text came before or after it.
  deps.exit = [&](int code) {
    exits << code;
    copiedAtExit = clipboard;
  };
  deps.preferences = prefs.store.get();
  tray.tray().setDependencies(std::move(deps));
  // As the program wires the tray to the holder.
  app::SystemTrayService::Callbacks& c = tray.callbacks();
  DictationProvider* holder = dictation.get();
  // The task is dropped on purpose of the callback's plain signature, yet the deactivation runs
  // on, as a QCoro task does when its handle goes. The quit learns of the end by asking
  // `isDictationRunning`.
  c.onStopDictation = [holder] { auto stop = holder->deactivateDictationMode(); };
  // The mode flag is not part of the answer. It can stay on with nothing being recorded, as after
  // a refused microphone.
  c.isDictationRunning = [holder] { return holder->isStarting() || holder->isListening() || holder->isProcessing(); };
  startListening();
  auto quitting = tray.quit();
  ASSERT_TRUE(settle([&] { return !exits.isEmpty(); }));
  EXPECT_EQ(exits, QList<int>{0});
  EXPECT_EQ(requestsTo("POST", "/v2/dictations/process-audio").size(), 1);
  EXPECT_EQ(copiedAtExit, QStringList{kDefaultText}) << "the words were kept before the end";
  EXPECT_TRUE(idle());
  EXPECT_EQ(requestsTo("POST", "/v2/dictations").size(), 1);
}

// The answer is nothing but white space, which counts as no words. With no paste to prepare, the
// early hide falls away and the clean-up's hide is the only one.
TEST_F(DictationRoad, AnEmptyTranscriptIsNeitherSavedNorCopiedNorPasted) {
  scriptAnswer({{"text", " \n "}, {"times", 1}});
  dictate();
  EXPECT_TRUE(clipboard.isEmpty());
  EXPECT_EQ(runner.count("globalPaste"), 0);
  EXPECT_EQ(requestsTo("POST", "/v2/dictations").size(), 0);
  EXPECT_EQ(runner.count("hideDictationHUD"), 1);
  testsupport::drainEvents();
  EXPECT_FALSE(QFile::exists(microphone.path()));
}

// Two seconds, a pause of five and one more second make 3, not 8. A repeated pause, resume or
// cancel is logged and does not reach the microphone, whose call list shows each of them once.
TEST_F(DictationRoad, PauseResumeAndCancelKeepTheirCountAndRecordNothing) {
  startListening();
  advance(2s);
  librarytest::run(dictation->pauseDictation());
  EXPECT_TRUE(dictation->isPaused());
  advance(5s);
  EXPECT_EQ(dictation->recordingSeconds(), 2);
  librarytest::run(dictation->pauseDictation());
  EXPECT_TRUE(log.has(QStringLiteral("Not listening or already paused")));
  librarytest::run(dictation->resumeDictation());
  advance(1s);
  EXPECT_EQ(dictation->recordingSeconds(), 3);
  librarytest::run(dictation->resumeDictation());
  EXPECT_TRUE(log.has(QStringLiteral("Not currently paused")));
  const int before = int(runner.sequence().size());
  librarytest::run(dictation->cancelDictation());
  EXPECT_TRUE(idle());
  EXPECT_EQ(dictation->recordingSeconds(), 0);
  EXPECT_EQ(microphone.calls, (QStringList{"start", "pause", "resume", "cancel"}));
  testsupport::drainEvents();
  // A cancel has no processing to take back, so it sends just the hide and the inactive flag.
  EXPECT_EQ(callsSince(before), (QStringList{"hideDictationHUD", "setDictationActive"}));
  librarytest::run(dictation->cancelDictation());
  EXPECT_TRUE(log.has(QStringLiteral("Not currently listening")));
  EXPECT_EQ(requestsTo("POST", "/v2/dictations/process-audio").size(), 0);
}

// Closing ends the mode at once but does not abandon the request: the answer still arrives and is
// copied, and only the paste is left out.
TEST_F(DictationRoad, ClosingThePanelWhileProcessingClearsAtOnceAndPastesNothing) {
  scriptAnswer({{"delay_ms", 300}, {"times", 1}});
  startListening();
  auto stop = dictation->stopListening();
  ASSERT_TRUE(testsupport::waitUntil([&] { return requestsTo("POST", "/v2/dictations/process-audio").size() == 1; }));
  librarytest::run(dictation->handleHUDClose());
  EXPECT_FALSE(dictation->isDictationModeActive());
  EXPECT_FALSE(tray.isDictationModeActive());
  ASSERT_TRUE(settle([&] { return !dictation->isProcessing() && stop.isReady(); }));
  EXPECT_EQ(clipboard, QStringList{kDefaultText});
  EXPECT_EQ(runner.count("globalPaste"), 0);
}

TEST_F(DictationRoad, DeactivatingWhileListeningPastesBeforeThePanelGoes) {
  startListening();
  auto deactivate = dictation->deactivateDictationMode();
  ASSERT_TRUE(settle([&] { return deactivate.isReady(); }));
  const QStringList calls = runner.sequence();
  // `indexOf` gives -1 for a missing call, which would pass this comparison, so the count on the
  // next line is needed as well.
  EXPECT_LT(calls.indexOf("globalPaste"), calls.lastIndexOf("hideDictationHUD"));
  EXPECT_EQ(runner.count("globalPaste"), 1);
  EXPECT_TRUE(idle());
}

// With no earlier dictation the call does nothing. Otherwise it saves the text anew, giving a
// second request and a second history entry, and waits 100 ms before the paste instead of 200.
TEST_F(DictationRoad, PasteLastSavesAgainCopiesAndPastesAfterATenthOfASecond) {
  librarytest::run(dictation->pasteLastDictation());
  EXPECT_EQ(runner.count("globalPaste"), 0);
  EXPECT_EQ(requestsTo("POST", "/v2/dictations").size(), 0);
  dictate(false);
  EXPECT_EQ(runner.count("globalPaste"), 0);  // no paste asked for
  // The dictation has already copied its text, so the list is emptied to see the copy that
  // `pasteLastDictation` makes.
  clipboard.clear();
  auto paste = dictation->pasteLastDictation();
  ASSERT_TRUE(testsupport::waitUntil([&] { return clipboard.size() == 1; }));
  testsupport::drainEvents();
  EXPECT_EQ(clipboard, QStringList{kDefaultText});
  advance(99ms);
  EXPECT_EQ(runner.count("globalPaste"), 0);
  advance(1ms);
  EXPECT_EQ(runner.count("globalPaste"), 1);
  EXPECT_EQ(requestsTo("POST", "/v2/dictations").size(), 2);
  EXPECT_EQ(settings->dictationHistory().size(), 2);
  EXPECT_TRUE(idle());
}

// The mode is switched on before the permission is looked at, so a refusal leaves it active with
// the microphone untouched.
TEST_F(DictationRoad, ARefusedMicrophoneStartsNothing) {
  permissions.microphone = false;
  librarytest::run(dictation->activateDictationMode(true));
  testsupport::drainEvents();
  EXPECT_FALSE(dictation->isListening());
  EXPECT_TRUE(microphone.calls.isEmpty());
  EXPECT_EQ(errors.last(), QStringLiteral("Microphone permission is required for dictation"));
  EXPECT_TRUE(dictation->isDictationModeActive());  // the panel and the tray stay until a deactivation
}

TEST_F(DictationRoad, ASecondActivationRepeatsThePanelAndTheTrayAndStartsNothing) {
  startListening();
  librarytest::run(dictation->activateDictationMode(true));
  testsupport::drainEvents();
  EXPECT_EQ(runner.count("showDictationHUD"), 2);
  EXPECT_EQ(microphone.calls, QStringList{"start"});
  EXPECT_TRUE(log.has(QStringLiteral("Already listening or processing")));
}

TEST_F(DictationRoad, ThePanelKeepsClearOfARecordingPanel) {
  app::MacRecordingProvider screen{app::MacRecordingMode::screenWithAudio,
                                   recordingtest::recordingServices(&messenger.app(), &permissions)};
  app::MacRecordingProvider audio{app::MacRecordingMode::audioOnly,
                                  recordingtest::recordingServices(&messenger.app(), &permissions)};
  // Only the audio-only holder reports a panel, while the screen holder stays at its defaults. One
  // of the two is enough to shift the dictation panel.
  app::MacRecordingProvider::Flags hud;
  hud.isHUDModeActive = true;
  audio.setFlags(hud);
  dictation = make([&](DictationProvider::Services& s) {
    s.screenRecording = &screen;
    s.audioRecording = &audio;
  });
  startListening();
  EXPECT_EQ(runner.arguments["showDictationHUD"].toMap(), (QVariantMap{{"offsetForRecording", true}}));
}

// The window needs a head start: the history route follows it after 500 ms, checked at 499 and
// 500. The vocabulary route is shown at once, without the window being called.
TEST_F(DictationRoad, TheHistoryBringsTheWindowForwardFirstTheVocabularyDoesNot) {
  QStringList steps;
  dictation = make([&](DictationProvider::Services& s) {
    s.showMainWindow = [&] { steps << QStringLiteral("window"); };
    s.showSettingsRoute = [&](const QString& route) { steps << route; };
  });
  auto history = dictation->showDictationHistory();
  EXPECT_EQ(steps, QStringList{"window"});
  advance(499ms);
  EXPECT_EQ(steps, QStringList{"window"});
  advance(1ms);
  EXPECT_TRUE(history.isReady());
  EXPECT_EQ(steps, (QStringList{"window", "/dictation-history"}));
  steps.clear();
  librarytest::run(dictation->showCustomVocabularySettings());
  EXPECT_EQ(steps, QStringList{"/custom-vocabulary"});
}

// An empty or unfit answer means no window and is not logged as severe. An error from the runner
// gives no window either, but leaves one severe record.
TEST_F(DictationRoad, TheFocusedWindowIsPassedOnAsSentOrIsNone) {
  struct Case {
    const char* name;
    MethodResponse answer;
    std::optional<QVariantMap> window;
    int severe;
  };
  const QVariantMap sent{{"appName", "Mail"}, {"windowTitle", "Inbox"}, {"windowNumber", 3}};
  const std::vector<Case> cases = {
      {"a map", MethodResponse::success(sent), sent, 0},
      {"an empty answer", MethodResponse::success(), std::nullopt, 0},
      {"an empty map", MethodResponse::success(QVariantMap{}), std::nullopt, 0},
      {"not a map", MethodResponse::success(QStringLiteral("Mail")), std::nullopt, 0},
      {"the runner fails", MethodResponse::error("FOCUS_ERROR", "no window manager"), std::nullopt, 1},
  };
  const app::WindowFocusService focus(messenger.app());
  for (const Case& c : cases) {
    log.clear();
    runner.answers["getFocusedWindow"] = c.answer;
    EXPECT_EQ(librarytest::run(focus.getFocusedWindow()), c.window) << c.name;
    int severe = 0;
    // Counts this service's own records, so a severe message from another logger cannot disturb
    // the result.
    for (const auto& r : log.records()) {
      if (r.loggerName == QLatin1String("WindowFocusService") && r.level == app::Logger::Level::severe) ++severe;
    }
    EXPECT_EQ(severe, c.severe) << c.name;
  }
}

// Three requests to preload lead to two runner calls: the first fails and leaves the flag down,
// the second succeeds, and the third finds the flag set and sends nothing.
TEST_F(DictationRoad, ThePreloadIsAskedAgainOnlyAfterAFailure) {
  runner.answers["preloadDictationHUD"] = MethodResponse::error("HUD_ERROR", "not ready");
  librarytest::run(dictation->preloadHUD());
  EXPECT_FALSE(dictation->isHUDPreloaded());
  // Without the scripted error the fake falls back to its ordinary answer, which counts as
  // success.
  runner.answers.erase("preloadDictationHUD");
  librarytest::run(dictation->preloadHUD());
  EXPECT_TRUE(dictation->isHUDPreloaded());
  librarytest::run(dictation->preloadHUD());
  EXPECT_EQ(runner.count("preloadDictationHUD"), 2);
}

// A stored value that is not recognised, such as the bare "streaming", gives the automatic mode,
// the same as no value at all.
TEST_F(DictationRoad, TheModePreferenceNeedsItsFullName) {
  struct Case {
    const char* name;
    std::optional<QString> stored;
    app::DictationMode mode;
  };
  const std::vector<Case> cases = {
      {"none", std::nullopt, app::DictationMode::automatic},
      {"without the prefix", QStringLiteral("streaming"), app::DictationMode::automatic},
      {"batch", QStringLiteral("DictationMode.batch"), app::DictationMode::batch},
      {"streaming", QStringLiteral("DictationMode.streaming"), app::DictationMode::streaming},
  };
  for (const Case& c : cases) {
    const QString key = QString::fromLatin1(DictationProvider::kModePreferenceKey);
    if (c.stored) {
      prefs.store->setString(key, *c.stored);
    } else {
      prefs.store->remove(key);
    }
    // A new holder for each case, made after the preference is written, so no mode from an earlier
    // case can linger.
    EXPECT_EQ(make()->dictationMode(), c.mode) << c.name;
  }
}

}  // namespace
}  // namespace dictationtest
