// The recorder channel client against a fake runner on the real channels:
// the start map, what each stop answer leads to (backup copy, app-side
// upload, nothing), status and picker answers.
#include "TestWait.h"
#include "UploadFaults.h"
#include "UploadTestKit.h"

#include "engine/BinaryMessenger.h"
#include "engine/ChannelNames.h"
#include "engine/MethodChannel.h"
#include "features/upload/UploadProvider.h"
#include "services/LocalRecordingsService.h"
#include "services/MacRecorderService.h"
#include "services/Preferences.h"
#include "utils/PrivateTempFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <gtest/gtest.h>

using app::MacRecorderService;
using app::MacRecordingMode;
using engine::MethodResponse;
using namespace uploadtest;

namespace {

const QString kTeam = QStringLiteral("team_4b81d0e2");

// The runner's recorder and picker as the app sees them over the channels:
// it records each call and answers what the test scripted.
class FakeRecorderRunner {
 public:
  struct Call {
    QString method;
    QVariant arguments;
  };

  // One handler serves both channels, so their calls share one list and are told apart by method
  // name. It holds a pointer to this object, which therefore has to stay at its address while
  // messages can arrive.
  explicit FakeRecorderRunner(engine::BinaryMessenger& messenger) {
    for (const char* name : {engine::channels::kMacRecorder, engine::channels::kScreenCapture}) {
      const engine::MethodChannel channel(messenger.runner(), QString::fromLatin1(name));
      channel.setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
        calls.push_back({call.method, call.arguments});
        // Runs after the stop is recorded and before it is answered, so a test can let time pass
        // while the client is waiting for the answer.
        if (call.method == u"stopMacRecording" && beforeStop) beforeStop();
        // A method without a script succeeds with no value, which is enough for a start to be
        // accepted.
        const auto it = answers.find(call.method);
        result.respond(it != answers.end() ? it->second : MethodResponse::success());
      });
    }
  }

  int count(const QString& method) const {
    return int(std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.method == method; }));
  }
  // Searches from the end, so the latest call wins when a test starts several recordings. If the
  // method was never called the map is empty.
  QVariantMap lastArguments(const QString& method) const {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      if (it->method == method) return it->arguments.toMap();
    }
    return {};
  }

  // An answer stays in force until it is replaced; it is not used up by a call.
  std::map<QString, MethodResponse> answers;
  std::function<void()> beforeStop;
  // Grows for the whole test, also across renew(), so counts include the calls of earlier clients.
  std::vector<Call> calls;
};

// The upload state holder's answer, scripted.
class ScriptedUploads : public app::UploadProvider {
 public:
  QCoro::Task<bool> uploadFile(QString path, QString, QString, QString name) override {
    names << name;
    paths << path;
    co_return accept;
  }
  // False makes the state holder refuse the file, which sends the client to its own direct upload.
  bool accept = true;
  QStringList names;
  QStringList paths;
};

// Joins a real recorder client and a real backup service to a fake runner and a scripted upload
// holder. The client gets pointers to its collaborators, so they have to outlive it; that is why
// it is the last member and is also dropped first in TearDown.
class RecorderClient : public UploadServiceTest {
 protected:
  void SetUp() override {
    UploadServiceTest::SetUp();
    renew();
  }
  void TearDown() override {
    // The client holds a raw pointer to api, which belongs to the base fixture, so it has to go
    // before the base tears down.
    recorder.reset();
    UploadServiceTest::TearDown();
  }

  // Drives the task on the virtual clock. A task that throws fails the test here with its message,
  // and the caller gets a default-built T, so later checks then speak about an empty value.
  template <typename T>
  T run(QCoro::Task<T>&& task) {
    auto outcome = drive(std::move(task), time.clock);
    EXPECT_FALSE(outcome.failure) << failureText(outcome.failure).toStdString();
    return outcome.value.value_or(T{});
  }
  // A task without a result has nothing to hand back, so the wrapper sets a flag once the inner
  // task is through. If the inner task throws, the flag stays false and the wait ends as a
  // failure. The local variable running keeps the coroutine alive during the wait.
  void runVoid(QCoro::Task<>&& task) {
    bool done = false;
    auto wrapper = [](QCoro::Task<> inner, bool& finished) -> QCoro::Task<> {
      co_await inner;
      finished = true;
    };
    auto running = wrapper(std::move(task), done);
    ASSERT_TRUE(runUntil([&] { return done; }, time.clock, 10000));
  }
  // Passes both a team and a folder, so the start map carries a file name that tests can compare
  // with later. The fatal check leaves this helper but not the test that called it.
  void start(MacRecordingMode mode = MacRecordingMode::screenWithAudio) {
    runVoid(recorder->startMacRecording({}, mode, kTeam, QStringLiteral("recents"), 1767225600000));
    ASSERT_TRUE(recorder->isRecording());
  }
  QString recording(const QString& name, const QByteArray& bytes = QByteArray(4096, 'r')) {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
  }
  QList<app::LocalRecording> backups() {
    return QCoro::waitFor(localCopies.getLocalRecordings());
  }

  // A recorder client in the state of a fresh start.
  void renew() {
    // The old client is destroyed before the new one is built, so two never sit on the same
    // messenger at once.
    recorder.reset();
    recorder = std::make_unique<MacRecorderService>(
        MacRecorderService::Dependencies{&messenger.app(), app::UploadProvider::recorderUpload(uploads), api.get(), &localCopies});
  }

  // Members are built from here downwards: localCopies needs preferences, runner needs messenger,
  // and the client needs them all.
  std::unique_ptr<app::Preferences> preferences = app::Preferences::inMemory();
  app::LocalRecordingsService localCopies{*preferences, dir.filePath(QStringLiteral("Documents"))};
  engine::BinaryMessenger messenger;
  FakeRecorderRunner runner{messenger};
  ScriptedUploads uploads;
  std::unique_ptr<MacRecorderService> recorder;
};

}  // namespace

TEST_F(RecorderClient, TheStartMapHoldsTeamFolderAndNameOnlyWhenBothIdsAreKnown) {
  struct Case {
    const char* name;
    MacRecordingMode mode;
    std::optional<QString> team, folder;
    std::optional<qint64> startMs;
    // QVariantMap returns its keys sorted, so the expected names are listed alphabetically.
    QStringList keys;
    const char* extension;
    const char* recordingMode;
  };
  // A team without a folder is left out of the map, and so is a folder without a team; the file
  // name goes with the pair. The start time does not depend on them: the folder-only case still
  // sends it.
  const std::vector<Case> cases = {
      {"both ids", MacRecordingMode::screenWithAudio, kTeam, "folder_1", 1767225600000,
       {"config", "fileName", "filePath", "folderId", "recordingStartTimeMs", "teamId"}, ".mp4", "screen_with_audio"},
      {"team only", MacRecordingMode::audioOnly, kTeam, std::nullopt, std::nullopt, {"config", "filePath"}, ".m4a",
       "audio_only"},
      {"folder only", MacRecordingMode::screenOnly, std::nullopt, "folder_1", 1767225600000,
       {"config", "filePath", "recordingStartTimeMs"}, ".mp4", "screen_only"},
  };
  for (const Case& c : cases) {
    // The previous case left its client recording, and a second start on it would send nothing, so
    // each case needs a fresh one.
    renew();
    runVoid(recorder->startMacRecording({true, false, "high"}, c.mode, c.team, c.folder, c.startMs));
    const QVariantMap sent = runner.lastArguments("startMacRecording");
    EXPECT_EQ(sent.keys(), c.keys) << c.name;
    const QString path = sent.value("filePath").toString();
    EXPECT_TRUE(path.contains("/meeting_recording_")) << c.name;
    EXPECT_TRUE(path.endsWith(QString::fromLatin1(c.extension))) << c.name;
    // In the user's own folder, never the machine's shared one.
    const QFileInfo folder(QFileInfo(path).absolutePath());
    EXPECT_NE(folder.absoluteFilePath(), QFileInfo(QDir::tempPath()).absoluteFilePath()) << c.name;
    // Group and others must have none of these rights on the folder, whatever the umask of the
    // machine. The fake runner writes no file, so the folder is all there is to check on disk.
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther | QFile::WriteOther), 0) << c.name;
    EXPECT_EQ(recorder->currentRecordingPath(), path) << c.name;
    const QVariantMap config = sent.value("config").toMap();
    EXPECT_EQ(config.value("recordingMode").toString(), c.recordingMode) << c.name;
    EXPECT_EQ(config.value("includeMicrophone").toBool(), false) << c.name;
    EXPECT_EQ(config.value("audioQuality").toString(), "high") << c.name;
    if (c.keys.contains("fileName")) {
      EXPECT_TRUE(sent.value("fileName").toString().startsWith("Recording - ")) << c.name;
      EXPECT_EQ(sent.value("recordingStartTimeMs").toLongLong(), 1767225600000) << c.name;
    }
    EXPECT_TRUE(recorder->isRecording()) << c.name;
  }
}

TEST_F(RecorderClient, ASecondStartCallsNobodyAndARefusedStartRaisesWithTheStateReset) {
  start();
  // Returns normally without a call to the runner; the recording that is under way stays as it is.
  runVoid(recorder->startMacRecording({}, MacRecordingMode::audioOnly));
  EXPECT_EQ(runner.count("startMacRecording"), 1);

  renew();
  runner.answers["startMacRecording"] = MethodResponse::error("RECORDING_ERROR", QStringLiteral("already running"));
  // Uses drive directly because run() would count the expected exception as a failure. The client
  // is a parameter and not a capture, since the lambda is gone once the expression ends while the
  // coroutine lives on.
  auto outcome = drive(
      [](MacRecorderService& client) -> QCoro::Task<bool> {
        co_await client.startMacRecording({}, MacRecordingMode::audioOnly);
        co_return true;
      }(*recorder),
      time.clock);
  // The error text joins the channel's code and message as "code: message".
  EXPECT_EQ(failureText(outcome.failure), "RECORDING_ERROR: already running");
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_FALSE(recorder->currentRecordingPath());
}

TEST_F(RecorderClient, EachStopAnswerLeadsToItsOutcome) {
  struct Case {
    const char* name;
    // A function and not a ready answer, because the recording's path is new for each case.
    std::function<MethodResponse(const QString& recording)> answer;
    bool nativeUpload;
    bool backedUp;
    bool uploadedDirectly;
    bool pathInResult;
  };
  // A bare path, a missing usedNativeUpload and a null one all mean that the runner did not
  // upload, so the app does. UPLOAD_FAILED differs: its recording is copied but not uploaded a
  // second time. With a missing file nothing is copied or sent, though the result still carries
  // the path.
  const std::vector<Case> cases = {
      {"map with native upload",
       [](const QString& p) {
         return MethodResponse::success(QVariantMap{{"filePath", p}, {"usedNativeUpload", true}, {"nativeUploadFileId", "file_native"}});
       },
       true, true, false, true},
      {"bare text", [](const QString& p) { return MethodResponse::success(p); }, false, true, true, true},
      {"no usedNativeUpload", [](const QString& p) { return MethodResponse::success(QVariantMap{{"filePath", p}}); },
       false, true, true, true},
      {"null usedNativeUpload",
       [](const QString& p) { return MethodResponse::success(QVariantMap{{"filePath", p}, {"usedNativeUpload", QVariant()}}); },
       false, true, true, true},
      {"missing file",
       [](const QString& p) { return MethodResponse::success(QVariantMap{{"filePath", p + ".gone"}, {"usedNativeUpload", false}}); },
       false, false, false, true},
      {"no path", [](const QString&) { return MethodResponse::success(QVariantMap{{"usedNativeUpload", false}}); },
       false, false, false, false},
      {"upload failed with backup",
       [](const QString& p) {
         return MethodResponse::error("UPLOAD_FAILED", QStringLiteral("parts failed"), QVariantMap{{"localBackupPath", p}});
       },
       false, true, false, true},
      {"upload failed, no path known",
       [](const QString&) { return MethodResponse::error("UPLOAD_FAILED", QStringLiteral("parts failed"), QVariantMap{}); },
       false, false, false, false},
      {"stop error", [](const QString&) { return MethodResponse::error("STOP_ERROR", QStringLiteral("boom")); },
       false, false, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Clears the request log and the list of copies, so that the counts below are 0 or 1 for this
    // case alone.
    service().reset();
    preferences->clear();
    const QString path = recording(QStringLiteral("meeting_recording_%1.mp4").arg(++n));
    runner.answers["stopMacRecording"] = c.answer(path);
    start();
    // The stop comes a minute and a half later: every name keeps the start's minute.
    const QString named = runner.lastArguments("startMacRecording").value("fileName").toString();
    ASSERT_TRUE(named.startsWith("Recording - ")) << c.name;
    // 95.4 seconds pass inside the stop call. The copy's duration is expected as 95.0: the time is
    // measured after the runner has answered and cut to whole seconds.
    runner.beforeStop = [this] { time.clock.advance(std::chrono::milliseconds(95400)); };
    const app::MacRecordingStopResult result =
        run(recorder->stopMacRecording(nullptr, QStringLiteral("recents"), kTeam));

    EXPECT_FALSE(recorder->isRecording()) << c.name;
    EXPECT_FALSE(recorder->currentRecordingPath()) << c.name;
    EXPECT_EQ(result.usedNativeUpload, c.nativeUpload) << c.name;
    if (c.nativeUpload) {
      EXPECT_EQ(result.nativeUploadFileId, "file_native") << c.name;
    }
    const QList<app::LocalRecording> copies = backups();
    ASSERT_EQ(copies.size(), c.backedUp ? 1 : 0) << c.name;
    if (c.backedUp) {
      EXPECT_EQ(copies[0].duration, 95.0) << c.name;
      EXPECT_TRUE(copies[0].filePath.endsWith(".mp4")) << c.name;
      // The copy bears the name fixed at the start, without an extension. The directly uploaded
      // file has the same name with .mp4 added, so both can be recognised as one recording.
      EXPECT_EQ(copies[0].name, named) << c.name;
    }
    // One request for upload URLs stands for one direct upload; cases that never try it must send
    // none.
    EXPECT_EQ(requestsTo("POST", "/files/upload/urls/").size(), c.uploadedDirectly ? 1 : 0) << c.name;
    EXPECT_EQ(result.file.has_value(), c.uploadedDirectly) << c.name;
    if (c.uploadedDirectly) {
      EXPECT_EQ(result.file->name, named + ".mp4") << c.name;
    }
    // Uploaded by either road with its copy saved: the temporary recording went.
    EXPECT_EQ(QFile::exists(path), !(c.uploadedDirectly || c.nativeUpload)) << c.name;
    EXPECT_EQ(result.filePath.has_value(), c.pathInResult) << c.name;
    // After a native upload the temporary recording is deleted, so the result has to point at the
    // saved copy.
    if (c.pathInResult && c.nativeUpload) {
      EXPECT_EQ(result.filePath, copies[0].filePath) << c.name << ": the copy is where it now lies";
    } else if (c.pathInResult) {
      // A prefix is compared because the missing-file case answers with ".gone" appended. After a
      // direct upload the result still gives the recording's old path, although that file has been
      // removed.
      EXPECT_TRUE(result.filePath->startsWith(path)) << c.name;
    }
    // Every copy that was saved is named, so a failed row points at it.
    EXPECT_EQ(result.localCopyPath.value_or(QString()).toStdString(), c.backedUp ? copies[0].filePath.toStdString() : "")
        << c.name;
    EXPECT_TRUE(uploads.names.isEmpty()) << c.name;  // no screen context: never the state holder
  }
}

TEST_F(RecorderClient, WithAScreenTheUploadStateHolderTakesTheRecordingFirst) {
  // A non-null screen is what makes the client offer the recording to the upload state holder
  // before anything else.
  QWidget screen;
  struct Case {
    const char* name;
    bool accepted;
    bool direct;
  };
  // Exactly one road may be taken: an accepted recording sends no request of its own, a refused
  // one sends one. Either way it counts as uploaded and the temporary file goes.
  const std::vector<Case> cases = {{"accepted", true, false}, {"refused: direct upload", false, true}};
  int n = 0;
  for (const Case& c : cases) {
    service().reset();
    // Emptied for each case so that the size check sees a single offer.
    uploads.names.clear();
    uploads.accept = c.accepted;
    const QString path = recording(QStringLiteral("meeting_recording_s%1.m4a").arg(++n));
    runner.answers["stopMacRecording"] = MethodResponse::success(QVariantMap{{"filePath", path}, {"usedNativeUpload", false}});
    start(MacRecordingMode::audioOnly);
    const app::MacRecordingStopResult result = run(recorder->stopMacRecording(&screen, "recents", kTeam));
    ASSERT_EQ(uploads.names.size(), 1) << c.name;
    EXPECT_TRUE(uploads.names[0].endsWith(".m4a")) << c.name;
    EXPECT_EQ(result.uploadedByApp, c.accepted) << c.name;
    EXPECT_EQ(result.file.has_value(), c.direct) << c.name;
    EXPECT_TRUE(result.isUploaded()) << c.name;
    EXPECT_EQ(requestsTo("POST", "/files/upload/urls/").size(), c.direct ? 1 : 0) << c.name;
    EXPECT_FALSE(QFile::exists(path)) << c.name;
  }
}

TEST_F(RecorderClient, AFailedDirectUploadKeepsTheRecording) {
  int n = 0;
  // However the direct upload is broken, the outcome has to be the same: not uploaded, and the
  // file still there to try again from.
  for (const testsupport::ScriptedFault& fault : {noUploadGrants(), refusedSingleFinalize()}) {
    service().reset();
    service().scriptFault(fault);
    const QString path = recording(QStringLiteral("meeting_recording_f%1.mp4").arg(++n));
    runner.answers["stopMacRecording"] = MethodResponse::success(path);
    start();
    const app::MacRecordingStopResult result = run(recorder->stopMacRecording(nullptr, "recents", kTeam));
    EXPECT_FALSE(result.isUploaded()) << fault.pathPrefix.toStdString();
    // The path is still that of the recording itself, not of its backup copy, unlike after a
    // native upload.
    EXPECT_EQ(result.filePath, path) << fault.pathPrefix.toStdString();
    EXPECT_TRUE(QFile::exists(path)) << fault.pathPrefix.toStdString();
  }
}

TEST_F(RecorderClient, AFailedStopKeepsACopyOfTheOutputFileAndSaysWhereItIs) {
  // Neither error names a path: the details are an empty map. The client has to fall back on the
  // output path it chose at the start, and it does so when a file exists there.
  for (const char* code : {"STOP_ERROR", "UPLOAD_FAILED"}) {
    preferences->clear();
    runner.answers["stopMacRecording"] = MethodResponse::error(code, QStringLiteral("recorder gone"), QVariantMap{});
    start();
    // Read before the stop, which clears it.
    const QString output = *recorder->currentRecordingPath();
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("captured so far");
    // Closing flushes the bytes to disk, so the copy made during the stop finds them.
    file.close();
    const app::MacRecordingStopResult result = run(recorder->stopMacRecording(nullptr, "recents", kTeam));
    EXPECT_EQ(result.filePath, output) << code;
    EXPECT_FALSE(result.isUploaded()) << code;
    EXPECT_TRUE(QFile::exists(output)) << code;
    ASSERT_EQ(backups().size(), 1) << code;
    EXPECT_EQ(result.localCopyPath.value_or(QString()).toStdString(), backups()[0].filePath.toStdString()) << code;
    // The output lies in the folder the client chose, not in the fixture's own, so it is removed
    // by hand.
    QFile::remove(output);
  }
}

TEST_F(RecorderClient, CancelDeletesTheRecordingAndKeepsNothing) {
  start();
  // Taken first, since the cancel forgets the path.
  const QString path = *recorder->currentRecordingPath();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("partial");
  file.close();
  runVoid(recorder->cancelMacRecording());
  // The runner has no separate cancel call: it is told to stop, and the client then deletes the
  // file without making a copy.
  EXPECT_EQ(runner.count("stopMacRecording"), 1);
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_TRUE(backups().isEmpty());
  runVoid(recorder->cancelMacRecording());  // nothing runs: no call
  EXPECT_EQ(runner.count("stopMacRecording"), 1);
}

TEST_F(RecorderClient, StatusAnswersAndTheFallbackFromOwnState) {
  // The answer is converted leniently where no meaning is lost: 12.7 seconds become 12, the
  // integer progress 1 becomes 1.0, and a missing isPaused reads as false. The client itself is
  // not recording yet, so isRecording comes from the runner.
  runner.answers["getMacRecordingStatus"] =
      MethodResponse::success(QVariantMap{{"isRecording", true}, {"duration", 12.7}, {"postProcessingProgress", qint64(1)}});
  app::MacRecordingStatus status = run(recorder->getRecordingStatus());
  EXPECT_TRUE(status.isRecording);
  EXPECT_EQ(status.duration, 12);
  EXPECT_EQ(status.postProcessingProgress, 1.0);
  EXPECT_FALSE(status.isPaused);
  EXPECT_TRUE(run(recorder->isSupported()));

  start();
  // 7.3 seconds after the start, which the client's own count reports as 7.
  time.clock.advance(std::chrono::milliseconds(7300));
  // A value of the wrong type, an error and an answer that is not a map are all treated alike: the
  // client reports from its own state. The text "yes" is not taken as true, it makes the whole
  // answer unusable.
  for (const MethodResponse& answer : {MethodResponse::success(QVariantMap{{"isRecording", "yes"}}),
                                       MethodResponse::error("STATUS", QStringLiteral("no")),
                                       MethodResponse::success(QStringLiteral("text"))}) {
    runner.answers["getMacRecordingStatus"] = answer;
    status = run(recorder->getRecordingStatus());
    EXPECT_TRUE(status.isRecording);
    EXPECT_EQ(status.duration, 7);
    // None of these answers mentions the audio flags, so the true values come from the client's
    // side.
    EXPECT_TRUE(status.includeSystemAudio && status.includeMicrophone);
  }
  // Support is judged by whether a status comes back: no value and an error both mean no, while
  // the map at the top of this test meant yes.
  runner.answers["getMacRecordingStatus"] = MethodResponse::success();
  EXPECT_FALSE(run(recorder->isSupported()));
  runner.answers["getMacRecordingStatus"] = MethodResponse::error("X", QStringLiteral("no"));
  EXPECT_FALSE(run(recorder->isSupported()));
}

TEST_F(RecorderClient, PickerAnswers) {
  struct Case {
    const char* name;
    MethodResponse answer;
    bool some;
    QString type, displayName;
    bool isWindow;
  };
  // Missing fields get defaults, so even an empty map is a selection, shown as "Unknown Display".
  // A field of the wrong type is different: windowID as the text "7" discards the whole selection,
  // just as a cancel or an error does.
  const std::vector<Case> cases = {
      {"display", MethodResponse::success(QVariantMap{{"type", "display"}, {"displayName", "Display 1"}, {"displayID", 1}}),
       true, "display", "Display 1", false},
      {"empty map", MethodResponse::success(QVariantMap{}), true, "", "Unknown Display", false},
      {"window with app", MethodResponse::success(QVariantMap{{"type", "window"}, {"title", "Notes"}, {"appName", "Editor"}}),
       true, "window", "Editor - Notes", true},
      {"window without app", MethodResponse::success(QVariantMap{{"type", "window"}}), true, "window", "Untitled", true},
      {"cancelled", MethodResponse::success(), false, {}, {}, false},
      {"picker error", MethodResponse::error("SELECTION_ERROR", QStringLiteral("no display")), false, {}, {}, false},
      {"not a map", MethodResponse::success(QStringLiteral("display")), false, {}, {}, false},
      {"wrong type", MethodResponse::success(QVariantMap{{"type", "window"}, {"windowID", "7"}}), false, {}, {}, false},
  };
  for (const Case& c : cases) {
    runner.answers["selectScreenCaptureContent"] = c.answer;
    const auto content = run(recorder->selectScreenCaptureContent());
    ASSERT_EQ(content.has_value(), c.some) << c.name;
    if (!content) continue;
    EXPECT_EQ(content->type, c.type) << c.name;
    EXPECT_EQ(content->displayName(), c.displayName) << c.name;
    EXPECT_EQ(content->isWindow(), c.isWindow) << c.name;
  }
}

TEST(RecordingDisplayName, DayMonthAndHourWithoutZerosMinuteWithTwo) {
  // Day before month, with neither padded: 5 March at five past nine gives 5/3/2026 9:05. The
  // minute alone keeps its leading zero.
  EXPECT_EQ(MacRecorderService::recordingDisplayName(QDateTime(QDate(2026, 3, 5), QTime(9, 5))),
            "Recording - 5/3/2026 9:05");
  EXPECT_EQ(MacRecorderService::recordingDisplayName(QDateTime(QDate(2026, 12, 25), QTime(23, 59))),
            "Recording - 25/12/2026 23:59");
}

namespace {

// Builds one MP4 box: a four-byte big-endian size, a four-character type and the payload. The size
// counts its own eight header bytes, so "ftyp" with the four bytes "isom" declares 12, written 00
// 00 00 0c.
QByteArray mp4Box(const char* type, const QByteArray& payload) {
  QByteArray out;
  const quint32 size = quint32(payload.size() + 8);
  for (int shift = 24; shift >= 0; shift -= 8) out.append(char((size >> shift) & 0xff));
  return out + QByteArray(type, 4) + payload;
}

}  // namespace

// What earlier runs left in the private temporary folder: a whole recording
// no local copy holds becomes one (once, whichever of its files is whole),
// a file its writer never finished goes, and the running recording's files
// are left alone.
TEST_F(RecorderClient, LeftoversOfEarlierRunsAreKeptAsCopiesOrRemoved) {
  const QString folder = app::PrivateTempFolder::path();
  ASSERT_FALSE(folder.isEmpty());
  // Complete boxes with an index: 12 + 13 + 3008 = 3033 bytes. This is what the sweep takes for a
  // playable recording.
  const QByteArray whole = mp4Box("ftyp", "isom") + mp4Box("moov", "index") + mp4Box("mdat", QByteArray(3000, 'a'));
  // The cut applies to the mdat box alone: it declares 3008 bytes but 2000 are present, as in a
  // file whose writer was killed. There is no moov box either.
  const QByteArray unfinished = mp4Box("ftyp", "isom") + mp4Box("mdat", QByteArray(3000, 'b')).left(2000);
  // Here each box is complete, and the missing moov alone makes the file worthless.
  const QByteArray noIndex = mp4Box("ftyp", "isom") + mp4Box("mdat", QByteArray(900, 'c'));
  // Different in size and bytes from the other whole file, so the sweep can tell the two
  // recordings apart. Its copy is saved below under another name, so the match cannot rest on the
  // name.
  const QByteArray copied = mp4Box("ftyp", "isom") + mp4Box("moov", "i") + mp4Box("mdat", QByteArray(1234, 'd'));
  struct Leftover {
    const char* name;
    QByteArray bytes;
    bool staysAfterSweep;
  };
  // The last recording appears twice, as output and as chunk backup: both go, and neither may add
  // a second copy. A file whose name is not a recording's is left alone.
  const std::vector<Leftover> leftovers = {
      {"meeting_recording_1700000000000.m4a", whole, false},                  // kept as a copy, then removed
      {"meeting_recording_1700000100000.mp4", unfinished, false},             // killed: plays as nothing
      {"meeting_recording_1700000100000_chunk_backup.mp4", noIndex, false},   // killed: plays as nothing
      {"meeting_recording_1700000200000.mp4", copied, false},                 // already copied
      {"meeting_recording_1700000200000_chunk_backup.mp4", copied, false},    // the same recording again
      {"notes.txt", "not ours", true},
  };
  for (const Leftover& l : leftovers) {
    QFile file(folder + "/" + l.name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(l.bytes);
  }
  // A copy of the last recording is already kept.
  ASSERT_TRUE(run(localCopies.saveRecording(recording("kept.mp4", copied), "Earlier", 3.0)));
  // The running recording's output, unfinished as any file being written.
  start();
  const QString running = *recorder->currentRecordingPath();
  // The backup's name is formed from the output's: meeting_recording_X.mp4 gives
  // meeting_recording_X_chunk_backup.mp4.
  const QString runningBackup = QFileInfo(running).path() + "/" + QFileInfo(running).completeBaseName() +
                                "_chunk_backup." + QFileInfo(running).suffix();
  // Both get the same bytes as the unfinished leftover that is deleted, so nothing but their
  // belonging to the running recording can save them.
  for (const QString& path : {running, runningBackup}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(unfinished);
  }

  // The result counts new copies, not files handled: of the five recording files, one is whole and
  // not yet copied.
  EXPECT_EQ(run(recorder->sweepLeftovers()), 1);

  for (const Leftover& l : leftovers) {
    EXPECT_EQ(QFile::exists(folder + "/" + l.name), l.staysAfterSweep) << l.name;
  }
  EXPECT_TRUE(QFile::exists(running)) << "the running recording is left alone";
  EXPECT_TRUE(QFile::exists(runningBackup));
  const QList<app::LocalRecording> copies = backups();
  ASSERT_EQ(copies.size(), 2);
  // The name comes from the milliseconds in the file's name, turned into local time, so the copy
  // shows when the recording began and not when the sweep found it.
  EXPECT_EQ(copies[0].name, MacRecorderService::recordingDisplayName(QDateTime::fromMSecsSinceEpoch(1700000000000).toLocalTime()));
  EXPECT_EQ(QFileInfo(copies[0].filePath).size(), whole.size());
  EXPECT_EQ(run(recorder->sweepLeftovers()), 0) << "a second sweep finds nothing more to keep";
  EXPECT_EQ(backups().size(), 2);
  // These files lie in the shared private folder and would otherwise meet the sweeps of other
  // tests.
  QFile::remove(running);
  QFile::remove(runningBackup);
  QFile::remove(folder + "/notes.txt");
}

// Start-up owns the recorder client: a sweep still copying when it is torn
// down ends after that copy without reading the gone client, and what it
// has not finished stays on disk for the next start's sweep.
TEST_F(RecorderClient, ASweepWhoseClientIsDestroyedWhileItCopiesStopsAndLeavesTheFile) {
  const QString folder = app::PrivateTempFolder::path();
  ASSERT_FALSE(folder.isEmpty());
  const QString leftover = folder + "/meeting_recording_1700000300000.mp4";
  {
    // The inner scope closes the file, so its bytes are on disk before the sweep looks at it.
    QFile file(leftover);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(mp4Box("ftyp", "isom") + mp4Box("moov", "index") + mp4Box("mdat", QByteArray(5000, 'e')));
  }

  auto sweeping = recorder->sweepLeftovers();  // runs up to the copy off the UI thread
  // The sweep is suspended in its copy at this point. It must not touch the client when it
  // resumes; the backup service it copies through belongs to the fixture and is still there.
  recorder.reset();

  // The copy under way is finished and counted, and the sweep ends there. The leftover stays, and
  // a later sweep can recognise it as already copied and remove it.
  EXPECT_EQ(run(std::move(sweeping)), 1);
  EXPECT_TRUE(QFile::exists(leftover)) << "nothing is removed once the client is gone";
  EXPECT_EQ(backups().size(), 1);
  QFile::remove(leftover);
}
