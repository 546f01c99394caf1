// The voice recorder's service against a scripted runner on the real
// channels and virtual time: the level stream, the session set-up, how a
// start fails, what a stop keeps and uploads, cancel, and the names.
#include "FakeVoiceRecorderRunner.h"
#include "LibraryTestKit.h"
#include "VoiceTestKit.h"

#include "features/voice_recorder/AudioService.h"
#include "features/voice_recorder/MicrophoneInUseException.h"
#include "services/AppException.h"
#include "services/LocalRecordingsService.h"
#include "utils/PrivateTempFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using app::AudioService;
using namespace std::chrono_literals;
using voicetest::FakeVoiceRecorderRunner;

namespace {

// Builds one level event of n equal levels. The count is free, so that tests can also send lists
// that are too short.
QVariantList numbers(int n, double value = -12.5) { return QVariantList(n, QVariant(value)); }

// A session whose first `failures` set-ups raise; it can be made to signal.
class ScriptedSession : public app::AudioSession {
 public:
  // Whether a session refuses is fixed when it is made, because the service asks its factory for a
  // new session at each attempt.
  explicit ScriptedSession(bool fail) : fail_(fail) {}
  void configure(const Configuration& c) override {
    // Throws before the assignment, so configuration holds nothing from a refused set-up.
    if (fail_) throw std::runtime_error("session refused");
    configuration = c;
  }
  void setActive(bool active) override {
    // Only switching on can be refused; setActive(false) goes through even with the flag set.
    if (active && refuseActivation) throw std::runtime_error("busy");
  }
  Configuration configuration;
  // Public, so that a test can set it after the set-up and let the failure fall into the start.
  bool refuseActivation = false;

 private:
  bool fail_;
};

// The arguments of one upload, in the order in which the service passes them.
struct UploadCall {
  QString contentType, fileName, path, folderId, teamId;
};

class AudioServiceTest : public ::testing::Test {
 protected:
  // Builds a service wired to the fixture. The first failingSetups sessions refuse: with 2, the
  // counter values 0 and 1 fail and 2 succeeds. The counter belongs to the fixture and goes on
  // over several calls of make() within one test.
  std::unique_ptr<AudioService> make(int failingSetups = 0) {
    AudioService::Services s;
    s.session = [this, failingSetups]() {
      auto session = std::make_unique<ScriptedSession>(setups++ < failingSetups);
      // The service takes ownership of the session; this plain pointer lets a test reach it
      // afterwards and is valid only as long as the service keeps that session.
      lastSession = session.get();
      return session;
    };
    s.localRecordings = &localCopies;
    s.upload = [this](QString type, QString name, QString path, QString folder, QString team) -> QCoro::Task<app::File> {
      // Noted before the scripted error is thrown, so a failed upload counts as a call too.
      uploads.push_back({type, name, path, folder, team});
      if (!uploadError.isEmpty()) throw app::AppException(uploadError);
      co_return librarytest::makeFile(QStringLiteral("file_up1"), name);
    };
    auto service = std::make_unique<AudioService>(messenger.app(), s);
    // There is no context object, so the lambda runs directly inside the emit, and pushed is up to
    // date when the emit returns.
    QObject::connect(service.get(), &AudioService::levelsChanged, [this](const QList<double>& l) { pushed.append(l); });
    return service;
  }
  // A recording file where the runner says it wrote one.
  QString recordedFile(const QString& name) {
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // Filler is enough, since the stop test asks only whether files exist and does not decode
    // them.
    f.write(QByteArray(4096, 'a'));
    return path;
  }

  // Declared ahead of the other members, so virtual time is in place before they are built and
  // until they are gone.
  librarytest::VirtualTime time;
  librarytest::LogCapture log;
  librarytest::OwnPreferences preferences;
  engine::BinaryMessenger messenger;
  FakeVoiceRecorderRunner runner{messenger};
  QTemporaryDir dir;
  // Its initializer uses preferences and dir, so both have to stay declared above it.
  app::LocalRecordingsService localCopies{*preferences.store, dir.filePath(QStringLiteral("Documents"))};
  int setups = 0;
  ScriptedSession* lastSession = nullptr;
  std::vector<UploadCall> uploads;
  // Empty lets uploads succeed; any other text is thrown as an AppException.
  QString uploadError;
  QList<QList<double>> pushed;
};

}  // namespace

TEST_F(AudioServiceTest, EveryLevelEventBecomesOneListOf120) {
  struct Row {
    const char* name;
    QVariant event;
    QList<double> expected;
    // Tells whether lastLevels() takes over the list. A silent frame that replaces an unusable
    // event is pushed but not remembered.
    bool storedAsLast;
  };
  QList<double> filled = QList<double>(119, -12.5);
  filled.append(-60.0);
  // Three of the six items count: -3.0, the integer 7 as 7.0, and -9.5. The boolean is dropped
  // although QVariant could convert it to a number. Another 117 silent levels fill the list up to
  // 120.
  QVariantList mixed{-3.0, "x", 7, true, QVariantMap{}, -9.5};
  QList<double> mixedOut{-3.0, 7.0, -9.5};
  while (mixedOut.size() < 120) mixedOut.append(-60.0);
  QVariantList overlong = numbers(120, -1.0);
  // The extra item has a value of its own, so cutting the list at the wrong end would show.
  overlong.append(-50.0);
  const std::vector<Row> rows = {
      {"120 numbers pass as they are", numbers(120), QList<double>(120, -12.5), true},
      {"0 items: a silent frame", QVariantList{}, AudioService::silentFrame(), false},
      {"119 items: filled with silence at the end", numbers(119), filled, true},
      {"121 items: the first 120", overlong, QList<double>(120, -1.0), true},
      {"a map: a silent frame", QVariantMap{{"levels", numbers(120)}}, AudioService::silentFrame(), false},
      {"a text: a silent frame", QStringLiteral("-12.5"), AudioService::silentFrame(), false},
      {"mixed items: only the numbers, in order", mixed, mixedOut, true},
      {"only non-numbers: a silent frame", QVariantList{"a", QVariantMap{}}, AudioService::silentFrame(), false},
  };
  auto service = make();
  ASSERT_TRUE(voicetest::finish(time.clock, service->initRecorder()).value.value_or(false));
  // Without a listener send() drops its event, so the rows may start only when the stream is
  // active.
  ASSERT_TRUE(runner.levels->active());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    pushed.clear();
    // Read before the send, because a row that is not stored must leave the earlier value alone:
    // after the empty list it is still the 120 × -12.5 of the first row.
    const auto before = service->lastLevels();
    runner.levels->send(row.event);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !pushed.isEmpty(); }));
    ASSERT_EQ(pushed.size(), 1);
    EXPECT_EQ(pushed.first(), row.expected);
    EXPECT_EQ(service->lastLevels(), row.storedAsLast ? std::optional(row.expected) : before);
  }
}

TEST_F(AudioServiceTest, WhilePausedTheLastListRepeatsEvery50msAndNothingPilesUp) {
  // Unless scripted, the fake runner answers pause and resume with not implemented, and the pause
  // below would fail.
  runner.answers["pauseRecording"] = engine::MethodResponse::success();
  runner.answers["resumeRecording"] = engine::MethodResponse::success();
  auto service = make();
  ASSERT_TRUE(voicetest::finish(time.clock, service->initRecorder()).value.value_or(false));
  runner.levels->send(numbers(120, -20.0));
  ASSERT_TRUE(testsupport::waitUntil([&] { return pushed.size() == 1; }));

  ASSERT_FALSE(voicetest::finish(time.clock, service->pauseRecording()).failure);
  pushed.clear();
  runner.levels->send(numbers(120, -5.0));  // dropped while paused
  voicetest::advance(time.clock, 200ms);
  // 200 ms at one repeat per 50 ms make 4 lists. They hold -20.0, so the -5.0 list sent during the
  // pause has not become the last one either.
  EXPECT_EQ(pushed.size(), 4);
  for (const auto& l : pushed) EXPECT_EQ(l, QList<double>(120, -20.0));

  ASSERT_FALSE(voicetest::finish(time.clock, service->resumeRecording()).failure);
  pushed.clear();
  voicetest::advance(time.clock, 200ms);
  // Another 200 ms would bring four more repeats if the timer still ran, and the -5.0 list if it
  // had been held back for the resume.
  EXPECT_TRUE(pushed.isEmpty());
  EXPECT_FALSE(service->isPausedLevelTimerRunning());
  runner.levels->send(numbers(120, -7.0));
  ASSERT_TRUE(testsupport::waitUntil([&] { return pushed.size() == 1; }));
  EXPECT_EQ(pushed.first(), QList<double>(120, -7.0));
}

TEST_F(AudioServiceTest, PauseTheRunnerDoesNotKnowChangesNothing) {
  // Nothing is scripted here, so the runner answers pauseRecording with not implemented.
  auto service = make();
  ASSERT_TRUE(voicetest::finish(time.clock, service->initRecorder()).value.value_or(false));
  runner.levels->send(numbers(120));
  ASSERT_TRUE(testsupport::waitUntil([&] { return pushed.size() == 1; }));
  EXPECT_TRUE(voicetest::finish(time.clock, service->pauseRecording()).failure);
  EXPECT_FALSE(service->isPausedLevelTimerRunning());
  runner.levels->send(numbers(120, -1.0));
  // The second list arrives only if the failed pause has not begun to drop live events.
  EXPECT_TRUE(testsupport::waitUntil([&] { return pushed.size() == 2; }));
}

TEST_F(AudioServiceTest, ABrokenLevelStreamIsListenedToAgainHalfASecondLater) {
  auto service = make();
  ASSERT_TRUE(voicetest::finish(time.clock, service->initRecorder()).value.value_or(false));
  ASSERT_EQ(runner.levels->listens, 1);
  runner.levels->fail(QStringLiteral("E"));
  // The half second runs from the arrival of the error, so the test waits for its log line before
  // it moves the clock.
  testsupport::waitUntil([&] { return log.has(QStringLiteral("❌ Error in sound level stream: ")); });
  voicetest::advance(time.clock, 490ms);
  // 490 ms is just short of the 500 ms wait; the next 20 ms bring the total to 510 and pass it.
  EXPECT_EQ(runner.levels->listens, 1);
  voicetest::advance(time.clock, 20ms);
  EXPECT_TRUE(testsupport::waitUntil([&] { return runner.levels->listens == 2; }));
  // After dispose nothing listens again and nothing is pushed.
  service->dispose();
  pushed.clear();
  runner.levels->send(numbers(120));
  runner.levels->fail(QStringLiteral("E"));
  // A second is twice the wait before a new listen, so one still planned would fall due in it.
  voicetest::advance(time.clock, 1s);
  EXPECT_TRUE(pushed.isEmpty());
  EXPECT_EQ(runner.levels->listens, 2);
}

TEST_F(AudioServiceTest, SessionSetUpTriesThreeTimesWithGrowingWaits) {
  struct Row {
    int failures;
    int attempts;
    std::vector<std::chrono::milliseconds> attemptAt;  // virtual time of each attempt
    bool gaveUp;
  };
  // The waits are 500 ms and then 1000 ms, which puts the attempts at 0, 500 and 1500 ms. After a
  // third failure there is no further attempt.
  const std::vector<Row> rows = {
      {0, 1, {0ms}, false},
      {1, 2, {0ms, 500ms}, false},
      {2, 3, {0ms, 500ms, 1500ms}, false},
      {3, 3, {0ms, 500ms, 1500ms}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.failures);
    // The counter is shared by the rows; without the reset, later rows would start past their
    // failures and succeed at once.
    setups = 0;
    log.clear();
    std::vector<qint64> at;
    const QDateTime start = time.clock.now();
    AudioService::Services s;
    // This replaces the factory of make() in order to note the virtual time of each attempt.
    s.session = [&, row]() {
      at.push_back(start.msecsTo(time.clock.now()));
      return std::make_unique<ScriptedSession>(setups++ < row.failures);
    };
    AudioService service(messenger.app(), s);
    voicetest::settle(time.clock, [&] { return service.sessionSetupFinished(); }, 3s, 50ms);
    // The set-up also counts as finished when it has given up, so the rows are told apart by the
    // log lines below.
    ASSERT_TRUE(service.sessionSetupFinished());
    ASSERT_EQ(int(at.size()), row.attempts);
    for (int i = 0; i < row.attempts; ++i) EXPECT_EQ(at[i], row.attemptAt[i].count()) << "attempt " << i + 1;
    for (int n = 1; n <= std::min(row.failures, 3); ++n) {
      EXPECT_TRUE(log.has(QStringLiteral("❌ Error initializing audio session (attempt %1/3): session refused").arg(n)));
    }
    EXPECT_EQ(log.has(QStringLiteral("❌ Failed to initialize audio session after 3 attempts")), row.gaveUp);
    EXPECT_EQ(log.has(QStringLiteral("✅ Audio session initialized successfully")), !row.gaveUp);
    // A successful set-up only configures the session. Making it active is left to later calls
    // such as initRecorder().
    EXPECT_FALSE(service.sessionActive());
  }
}

TEST_F(AudioServiceTest, TheSessionIsAskedForRecordingWithBluetoothAndSpeaker) {
  auto service = make();
  voicetest::settle(time.clock, [&] { return service->sessionSetupFinished(); });
  ASSERT_NE(lastSession, nullptr);
  EXPECT_TRUE(lastSession->configuration.playAndRecord);
  // The whole value is compared, so 4 | 8 = 12 demands both bits and allows no other.
  EXPECT_EQ(lastSession->configuration.categoryOptions, 4 | 8);
  EXPECT_TRUE(lastSession->configuration.spokenAudioMode);
  // An interruption marks the session inactive and draws silence.
  ASSERT_TRUE(voicetest::finish(time.clock, service->initRecorder()).value.value_or(false));
  EXPECT_TRUE(service->sessionActive());
  pushed.clear();
  // The signal is handled within the emit, so the checks below need no wait.
  emit lastSession->interrupted();
  EXPECT_FALSE(service->sessionActive());
  ASSERT_EQ(pushed.size(), 1);
  EXPECT_EQ(pushed.first(), AudioService::silentFrame());
}

TEST_F(AudioServiceTest, StartFailuresBecomeWhatTheControllerTellsApart) {
  struct Row {
    const char* name;
    std::optional<engine::MethodResponse> answer;  // none: the start succeeds
    bool microphone;
    bool refuseActivation;
    const char* expected;  // "mic" for MicrophoneInUseException, else the exception's text
  };
  // A code alone can mean a taken microphone, as 561017449 does without a message, and so can a
  // message alone, in capitals or not. A missing permission is recognised by code or message as
  // well. Other errors keep the runner's message behind a fixed prefix. A session that cannot be
  // activated counts as a taken microphone, although the runner would have accepted the start.
  const std::vector<Row> rows = {
      {"mic_in_use", engine::MethodResponse::error("mic_in_use", QStringLiteral("taken")), true, false, "mic"},
      {"561017449 without a message", engine::MethodResponse::error("561017449"), true, false, "mic"},
      {"ALREADY IN USE in capitals", engine::MethodResponse::error("E", QStringLiteral("Device ALREADY IN USE")), true, false, "mic"},
      {"PERMISSION_DENIED", engine::MethodResponse::error("PERMISSION_DENIED", QStringLiteral("no")), true, false,
       "Exception: Recording permission denied. Please check app permissions in Settings."},
      {"a permission message", engine::MethodResponse::error("X", QStringLiteral("Permission revoked by user")), true, false,
       "Exception: Recording permission denied. Please check app permissions in Settings."},
      {"anything else", engine::MethodResponse::error("SETUP_FAILED", QStringLiteral("Failed to setup recording")), true,
       false, "Exception: Error starting recorder: Failed to setup recording"},
      {"a runner without the method", engine::MethodResponse::notImplemented(), true, false,
       "Exception: Error starting recorder: No implementation found for method startRecording on channel "
       "io.vantrel.app.voice_recorder/record"},
      {"microphone refused", std::nullopt, false, false,
       "Exception: Recording permission denied. Please check app permissions in Settings."},
      {"the session cannot be activated", std::nullopt, true, true, "mic"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The runner serves all rows, so its script and its call log start empty each time. Otherwise
    // the answer of an earlier row would remain for the last two, which script none.
    runner.answers.clear();
    runner.calls.clear();
    if (row.answer) runner.answers["startRecording"] = *row.answer;
    runner.microphone = row.microphone;
    auto service = make();
    voicetest::settle(time.clock, [&] { return service->sessionSetupFinished(); });
    // The session exists once the set-up has called the factory, so the flag cannot be set any
    // earlier.
    lastSession->refuseActivation = row.refuseActivation;
    const auto outcome = voicetest::finish(time.clock, service->startRecording(QStringLiteral("recording_1")));
    ASSERT_TRUE(outcome.failure);
    QString text;
    // The kept exception is thrown again to find out its type. The microphone type is caught first
    // and becomes a fixed word, so its rows check the type and not the text.
    try {
      std::rethrow_exception(outcome.failure);
    } catch (const app::MicrophoneInUseException&) {
      text = QStringLiteral("mic");
    } catch (const app::AppException& e) {
      text = e.printed();
    }
    EXPECT_EQ(text, QString::fromUtf8(row.expected));
    // A failed start leaves no path behind, whether it failed before or after the runner was
    // asked.
    EXPECT_FALSE(service->currentRecordingPath());
    // The runner is not asked to record without the microphone.
    EXPECT_EQ(runner.count("startRecording"), row.answer ? 1 : 0);
  }
}

TEST_F(AudioServiceTest, AStartRecordsIntoThePrivateTemporaryFolder) {
  auto service = make();
  ASSERT_FALSE(voicetest::finish(time.clock, service->startRecording(QStringLiteral("recording_1767620000000"))).failure);
  // The caller gives a bare name; the service adds the folder and the extension, and hands the
  // runner the same full path that it reports as current.
  const QString expected = app::PrivateTempFolder::path() + QStringLiteral("/recording_1767620000000.m4a");
  EXPECT_EQ(runner.arguments["startRecording"], QVariant(QVariantMap{{"filePath", expected}}));
  EXPECT_EQ(service->currentRecordingPath(), expected);
}

TEST_F(AudioServiceTest, AStopTellsWhereTheRecordingIs) {
  using Kind = AudioService::StopOutcome::Kind;
  struct Row {
    const char* name;
    std::optional<engine::MethodResponse> stopAnswer;  // none: the file of the row
    bool fileExists;
    QString uploadError;
    Kind kind;
    int uploadsMade;
    bool localCopy;
    bool temporaryStays;  // the runner's file after the stop
  };
  // Only the first two rows have both an answered path and a file behind it. There a local copy is
  // made and the runner's file goes, even if the upload fails, because the copy still holds the
  // recording. In the other rows nothing is copied, uploaded or removed.
  const std::vector<Row> rows = {
      {"uploaded", std::nullopt, true, {}, Kind::uploaded, 1, true, false},
      {"the upload failed: the copy stays", std::nullopt, true, QStringLiteral("HTTP 500"), Kind::uploadFailed, 1, true, false},
      {"no path answered", engine::MethodResponse::success(), true, {}, Kind::noFile, 0, false, true},
      {"the file vanished", std::nullopt, false, {}, Kind::noFile, 0, false, false},
      {"the runner refused the stop", engine::MethodResponse::error("NO_RECORDING", QStringLiteral("No active recording")),
       true, {}, Kind::stopFailed, 0, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    uploads.clear();
    log.clear();
    uploadError = row.uploadError;
    const QString path = dir.filePath(QStringLiteral("stop.m4a"));
    // All rows use the same path, and "no path answered" leaves its file in place. Without this
    // line "the file vanished" would still find it.
    QFile::remove(path);
    if (row.fileExists) recordedFile(QStringLiteral("stop.m4a"));
    // No recording is started in this test, so the service learns the path from this answer alone.
    runner.answers["stopRecording"] = row.stopAnswer.value_or(engine::MethodResponse::success(path));
    auto service = make();
    const auto result = voicetest::finish(time.clock, service->stopRecording(QStringLiteral("fld_1"), QStringLiteral("team_a")));
    // Even a refused stop or a failed upload arrives as a kind in the outcome, not as an
    // exception.
    ASSERT_FALSE(result.failure);
    ASSERT_TRUE(result.value);
    const AudioService::StopOutcome& out = *result.value;
    EXPECT_EQ(out.kind, row.kind);
    EXPECT_EQ(int(uploads.size()), row.uploadsMade);
    EXPECT_EQ(out.localCopy.has_value(), row.localCopy);
    if (out.localCopy) EXPECT_TRUE(QFileInfo(*out.localCopy).isFile());
    EXPECT_EQ(out.file.has_value(), row.kind == Kind::uploaded);
    if (!uploads.empty()) {
      EXPECT_EQ(uploads[0].contentType, "audio/x-m4a");
      // The upload is named after the local time of the virtual clock, not after the runner's
      // stop.m4a, so the test can work out the same name.
      EXPECT_EQ(uploads[0].fileName, AudioService::recordingName(time.clock.now().toLocalTime()) + ".m4a");
      EXPECT_EQ(uploads[0].path, path);
      EXPECT_EQ(uploads[0].folderId, "fld_1");
      EXPECT_EQ(uploads[0].teamId, "team_a");
    }
    if (QString(row.name) == "the file vanished") EXPECT_TRUE(log.has(QStringLiteral("Recording file does not exist: ") + path));
    EXPECT_FALSE(service->sessionActive());
    EXPECT_EQ(QFileInfo(path).isFile(), row.temporaryStays);
  }
}

TEST_F(AudioServiceTest, CancelDeletesTheFileUnlessTheRunnerRefused) {
  auto service = make();
  ASSERT_FALSE(voicetest::finish(time.clock, service->startRecording(QStringLiteral("recording_2"))).failure);
  // Kept as a copy of its own, because a successful cancel clears the service's path.
  const QString path = *service->currentRecordingPath();
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("audio");
  }
  runner.answers["stopRecording"] = engine::MethodResponse::error("BUSY", QStringLiteral("still writing"));
  voicetest::finish(time.clock, service->cancelRecording());
  EXPECT_TRUE(QFileInfo(path).isFile());
  // The path stays along with the file, so the next cancel still knows what to delete.
  EXPECT_EQ(service->currentRecordingPath(), path);

  // With the scripted error gone, the runner answers the stop with the path it was given at the
  // start, and the cancel goes through.
  runner.answers.erase("stopRecording");
  voicetest::finish(time.clock, service->cancelRecording());
  EXPECT_FALSE(QFileInfo(path).exists());
  EXPECT_FALSE(service->currentRecordingPath());
}

TEST_F(AudioServiceTest, TheRecorderStateCountsOnlyExactTrue) {
  struct Row {
    const char* name;
    engine::MethodResponse answer;
    std::optional<app::RecorderRuntimeState> expected;
  };
  // The first three rows give no usable state and yield nullopt. A map is a usable answer even if
  // its values have the wrong type: the text "true" and the number 1 then count as not set.
  const std::vector<Row> rows = {
      {"not implemented", engine::MethodResponse::notImplemented(), std::nullopt},
      {"an error", engine::MethodResponse::error("E"), std::nullopt},
      {"not a map", engine::MethodResponse::success(true), std::nullopt},
      {"both true", engine::MethodResponse::success(QVariantMap{{"isRecording", true}, {"isPaused", true}}),
       app::RecorderRuntimeState{true, true}},
      {"texts and numbers are not true",
       engine::MethodResponse::success(QVariantMap{{"isRecording", "true"}, {"isPaused", 1}}), app::RecorderRuntimeState{}},
  };
  auto service = make();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    runner.answers["getRecorderState"] = row.answer;
    // The first value belongs to the finished task and value() unwraps it. What remains is the
    // optional state, which is empty if the runner gave none.
    EXPECT_EQ(voicetest::finish(time.clock, service->queryRecorderRuntimeState()).value.value(), row.expected);
    // The second method takes the same answer but puts a default state in place of a missing one,
    // so its callers need not handle an empty optional.
    EXPECT_EQ(voicetest::finish(time.clock, service->getRecorderRuntimeState()).value.value(),
              row.expected.value_or(app::RecorderRuntimeState{}));
  }
}

TEST(RecordingName, TwelveHourClockWeekdayDayMonthYear) {
  struct Row {
    QDateTime at;
    const char* expected;
  };
  // Hours 0 and 12 are both written as 12 and told apart by am and pm, while 13 becomes 1. The
  // hour has no leading zero but the minutes keep theirs, so 0:05 gives 12:05am.
  const std::vector<Row> rows = {
      {QDateTime(QDate(2026, 1, 5), QTime(0, 5)), "12:05am Monday, 5 January 2026"},
      {QDateTime(QDate(2026, 1, 5), QTime(13, 30)), "1:30pm Monday, 5 January 2026"},
      {QDateTime(QDate(2026, 1, 5), QTime(12, 0)), "12:00pm Monday, 5 January 2026"},
      {QDateTime(QDate(2025, 12, 28), QTime(23, 59)), "11:59pm Sunday, 28 December 2025"},
  };
  for (const Row& row : rows) EXPECT_EQ(AudioService::recordingName(row.at), row.expected);
}

TEST(MicrophoneInUse, CodesAndMessagesThatMeanTheMicrophoneIsTaken) {
  using app::MicrophoneInUseException;
  EXPECT_TRUE(MicrophoneInUseException::isPlatformMicInUse("mic_in_use", std::nullopt));
  EXPECT_TRUE(MicrophoneInUseException::isPlatformMicInUse("561017449", std::nullopt));
  // The code E says nothing by itself, so the message decides, and its capitals do not matter.
  EXPECT_TRUE(MicrophoneInUseException::isPlatformMicInUse("E", QStringLiteral("Mic Already In Use")));
  EXPECT_FALSE(MicrophoneInUseException::isPlatformMicInUse("E", std::nullopt));
  // The words "in use" are not enough without "already" before them.
  EXPECT_FALSE(MicrophoneInUseException::isPlatformMicInUse("E", QStringLiteral("in use")));
  EXPECT_EQ(MicrophoneInUseException().printed(), "Exception: Microphone is already in use by another application");
}

TEST(SoundEffects, TheRecorderSoundsShipAndDecode) {
  QTemporaryDir out;
  for (const char* asset : {AudioService::kStartSound, AudioService::kStopSound}) {
    SCOPED_TRACE(asset);
    // The sounds are read from the Qt resources built into the program. ffprobe runs as a process
    // of its own and cannot open such a path, so it gets a copy on disk.
    QFile shipped(QStringLiteral(":/") + QString::fromLatin1(asset));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QString copy = out.filePath(QStringLiteral("sound.mp3"));
    // Both sounds are copied to the same name, and QFile::copy does not overwrite, so the second
    // copy would fail without this.
    QFile::remove(copy);
    ASSERT_TRUE(shipped.copy(copy));
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", copy});
    ASSERT_TRUE(ffprobe.waitForFinished(30000));
    EXPECT_EQ(ffprobe.exitCode(), 0);
    const double seconds = ffprobe.readAllStandardOutput().trimmed().toDouble();
    EXPECT_GT(seconds, 0.1);
    EXPECT_LT(seconds, 1.0);
  }
}
