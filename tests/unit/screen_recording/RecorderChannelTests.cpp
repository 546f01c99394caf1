/*
 * Tests the method channels between the app and the recorder, along with the events sent back.
 * Most tests call a channel by name through the messenger, with a scripted recorder behind it, and
 * compare the response and the collected events. One test puts the real manager behind the
 * channel, so that an audio recorder's error is followed through both layers. Others post upload
 * notifications and check which entry updates come out, or read the file id that a stop leaves on
 * the recording panels.
 */
#include "ChannelCall.h"
#include "RecorderFixture.h"
#include "TestWait.h"

#include "engine/BinaryMessenger.h"
#include "runner/channels/MacRecorderChannel.h"
#include "runner/channels/ScreenCaptureChannel.h"
#include "runner/hud/HUDRouter.h"
#include "runner/recording/Recorder.h"
#include "runner/upload/UploadNotificationCenter.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace runner;

namespace {

// A recorder whose answers the test sets.
struct ScriptedRecorder : Recorder {
  bool recording = false;
  bool paused = false;
  std::optional<RecordingError> startError;
  StopRecordingOutcome stopOutcome = StopRecordingResult{};
  // The id reported for the current upload. It is set apart from stopOutcome, so a test can
  // combine any id with any outcome.
  std::optional<QString> fileId;
  std::optional<RecordingStartRequest> lastStart;
  std::optional<SelectedDisplay> selected;

  bool isRecording() const override { return recording; }
  QCoro::Task<std::optional<RecordingError>> startMacRecording(RecordingStartRequest request) override {
    lastStart = request;
    // A scripted error leaves the recorder idle, as a refused start should; lastStart is kept in
    // both cases.
    recording = !startError;
    std::optional<RecordingError> error = startError;
    co_return error;
  }
  QCoro::Task<StopRecordingOutcome> stopMacRecording() override {
    // Recording ends whatever the scripted outcome is, errors included.
    recording = false;
    StopRecordingOutcome outcome = stopOutcome;
    co_return outcome;
  }
  QVariantMap getMacRecordingStatus() const override { return {{"isRecording", recording}, {"isPaused", paused}}; }
  // Always display 42, so the channel's answer can be compared with fixed values.
  std::variant<SelectedDisplay, RecordingError> selectScreenCaptureContent() override { return SelectedDisplay{42}; }
  void setSelectedDisplay(std::optional<SelectedDisplay> display) override { selected = display; }
  std::optional<QString> currentNativeUploadFileId() const override { return fileId; }
  bool isPaused() const override { return paused; }
  void setPaused(bool p) override { paused = p; }
};

// Members are built in declaration order, and the channels take the messenger, the recorder and
// the event list, so those come first. Destruction runs the other way and removes the channels
// before what they were given.
class RecorderChannel : public ::testing::Test {
 protected:
  engine::BinaryMessenger messenger;
  ScriptedRecorder recorder;
  std::vector<QVariantMap> events;
  MacRecorderChannel channel{messenger.runner(), recorder, [this](const QVariantMap& u) { events.push_back(u); }};
  ScreenCaptureChannel screen{messenger.runner(), recorder};

  engine::MethodResponse call(const char* method, const QVariant& args = {}) {
    const auto response = testsupport::callChannel(messenger.app(), "io.vantrel.app.mac_recorder", method, args);
    EXPECT_TRUE(response.has_value()) << method;
    // Events sent around the answer may still be queued; they are handled here so that a test can
    // check the list right after the call.
    testsupport::drainEvents();
    // A missing response has already failed the expectation above; the empty one lets the test go
    // on without reading an absent value.
    return response.value_or(engine::MethodResponse{});
  }
};

TEST_F(RecorderChannel, StartNeedsAFilePathAndAnnouncesTheRecording) {
  struct Case {
    const char* name;
    QVariant args;
  };
  // A missing path and one of the wrong type get the same refusal, and neither is announced as
  // started.
  for (const Case& c : std::vector<Case>{{"no arguments", {}}, {"number path", QVariantMap{{"filePath", 5}}}}) {
    const auto r = call("startMacRecording", c.args);
    EXPECT_EQ(r.code, "INVALID_ARGUMENTS") << c.name;
    EXPECT_EQ(r.message, QStringLiteral("File path required")) << c.name;
  }
  EXPECT_TRUE(events.empty());

  const auto r = call("startMacRecording", QVariantMap{{"filePath", "/r.mp4"}, {"config", QVariantMap{{"recordingMode", "screen_with_audio"}}}});
  ASSERT_TRUE(r.isSuccess());
  ASSERT_EQ(events.size(), 1u);
  const QVariantMap& started = events[0];
  EXPECT_EQ(started.value("event"), "started");
  // The channel makes the temporary id itself, as the call passed none. The event and the
  // recorder's request must carry the same one, or later updates could not be matched to the
  // entry.
  EXPECT_EQ(started.value("fileId"), recorder.lastStart->tempFileId.value());
  EXPECT_EQ(started.value("fileId").toString().size(), 8 + 36);
  // This and the next two are the defaults for values the call left out.
  EXPECT_EQ(started.value("fileName"), "Recording");
  EXPECT_EQ(started.value("teamId"), "");
  EXPECT_EQ(started.value("folderId"), "recents");
  // Tells milliseconds from seconds: the current time in seconds since 1970 is about a thousand
  // times smaller and would fail.
  EXPECT_GT(started.value("recordingStartTimeMs").toLongLong(), 1'600'000'000'000LL);
  EXPECT_EQ(recorder.lastStart->config.value("recordingMode"), "screen_with_audio");
  // The channel hands over no delegate of its own, which leaves that choice to the recorder.
  EXPECT_FALSE(recorder.lastStart->uploadDelegate);
}

TEST_F(RecorderChannel, AFailedStartAnswersTheErrorAndSendsNoEvent) {
  recorder.startError = RecordingError{RecordingError::Kind::alreadyRecording};
  const auto r = call("startMacRecording", QVariantMap{{"filePath", "/r.mp4"}});
  EXPECT_EQ(r.code, "RECORDING_ERROR");
  EXPECT_EQ(r.message, QStringLiteral("Recording is already in progress"));
  EXPECT_TRUE(events.empty());
}

TEST_F(RecorderChannel, StopAnswersTheResultAndTheEventsFollowTheUpload) {
  struct Case {
    const char* name;
    // What the recorder reports as the upload's file id when stop is called. In the table an event
    // is sent just where this is set, so the failed upload without an id answers its error and
    // stays silent.
    std::optional<QString> fileIdAtCall;
    StopRecordingOutcome outcome;
    const char* code;  // null: success
    // Compared for errors only. A failure without a backup path gives an empty map, not a
    // localBackupPath key with a null value.
    QVariant details;
    std::vector<const char*> events;
  };
  const std::vector<Case> cases = {
      {"local only", std::nullopt, StopRecordingResult{QStringLiteral("/r.mp4"), false, std::nullopt}, nullptr, {}, {}},
      {"uploaded", QStringLiteral("file-9"), StopRecordingResult{QStringLiteral("/r.mp4"), true, QStringLiteral("file-9")},
       nullptr, {}, {"stopped"}},
      {"upload failed", QStringLiteral("file-9"), ChunkUploadError{QStringLiteral("boom"), QStringLiteral("/r.mp4")},
       "UPLOAD_FAILED", QVariantMap{{"localBackupPath", "/r.mp4"}}, {"uploadFailed"}},
      {"upload failed, no session", std::nullopt, ChunkUploadError{QStringLiteral("boom"), std::nullopt}, "UPLOAD_FAILED",
       QVariantMap{}, {}},
      {"file failed", std::nullopt,
       RecordingError{RecordingError::Kind::recordingFileFailed, QStringLiteral("disk full"), {{"fileSize", 0}}},
       "STOP_ERROR", QVariantMap{{"fileSize", 0}}, {}},
  };
  for (const Case& c : cases) {
    // The fixture lives through all the cases, so events from the previous one have to go first.
    events.clear();
    recorder.fileId = c.fileIdAtCall;
    recorder.stopOutcome = c.outcome;
    const auto r = call("stopMacRecording");
    if (!c.code) {
      ASSERT_TRUE(r.isSuccess()) << c.name;
      EXPECT_EQ(r.value.toMap(), std::get<StopRecordingResult>(c.outcome).toDictionary()) << c.name;
    } else {
      EXPECT_EQ(r.code, c.code) << c.name;
      EXPECT_EQ(r.details, c.details) << c.name;
    }
    // Must stop the test on a mismatch, because the loop below indexes the expected list by the
    // number of events received.
    ASSERT_EQ(events.size(), c.events.size()) << c.name;
    for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].value("event"), c.events[i]) << c.name;
  }
  const ChunkUploadError failure{QStringLiteral("boom"), QStringLiteral("/r.mp4")};
  EXPECT_EQ(failure.description(),
            QStringLiteral("Chunked upload failed: boom. Local backup available at /r.mp4"));
}

// A panel that shows nothing and just reports its type. The test needs it for the trackingFileId
// it inherits, which is where a stop leaves the file id.
struct QuietPanel : RecordingHUD {
  explicit QuietPanel(RecordingType t) : kind(t) {}
  RecordingType kind;
  RecordingType type() const override { return kind; }
  bool isProcessing() const override { return false; }
  void show(std::optional<qint64>) override {}
  void hide() override {}
  void updateRecordingState(bool) override {}
  void showUploadProgress() override {}
  void hideUploadProgress() override {}
  void completeUpload() override {}
};

TEST_F(RecorderChannel, StopHandsBothPanelsTheFileIdOfTheUploadTheyFollow) {
  HUDRouter huds([](RecordingType type) { return std::make_unique<QuietPanel>(type); }, [] {
    return std::unique_ptr<DictationHUD>();
  }, [](const QString&, const QVariant&) {});
  // Connects the router before any panel exists, so the first stop below covers the case with
  // nothing to hand the id to.
  channel.setRecordingPanels(huds);
  EXPECT_TRUE(call("stopMacRecording").isSuccess()) << "no panel yet";
  huds.showRecordingHUD(RecordingType::screenRecording, std::nullopt);
  huds.showRecordingHUD(RecordingType::audioRecording, std::nullopt);
  // Dereferences the panel, so it may be used only after both have been shown.
  const auto panel = [&](RecordingType type) { return huds.recordingHUD(type)->trackingFileId; };

  recorder.fileId = QStringLiteral("file-9");
  ASSERT_TRUE(call("stopMacRecording").isSuccess());
  EXPECT_EQ(panel(RecordingType::screenRecording), QStringLiteral("file-9"));
  EXPECT_EQ(panel(RecordingType::audioRecording), QStringLiteral("file-9"));
  // A recording without a native upload: the panels follow every upload.
  recorder.fileId.reset();
  // The second stop has to clear the id set by the first. If file-9 stayed behind, the panels
  // would go on following an upload that is over.
  ASSERT_TRUE(call("stopMacRecording").isSuccess());
  EXPECT_FALSE(panel(RecordingType::screenRecording));
  EXPECT_FALSE(panel(RecordingType::audioRecording));
}

// The sink below captures nothing, so it reaches the test's list through this pointer. It must
// point at a live list for as long as the sink is installed.
QStringList* capturedConsole = nullptr;

TEST_F(RecorderChannel, ItsLogLinesNameNoOtherPlatform) {
  QStringList lines;
  capturedConsole = &lines;
  setConsoleSink([](const QString& line) { capturedConsole->append(line); });
  UploadNotificationCenter notifications;
  // Takes the forwarding into the capture too, so that anything it logs is checked with the lines
  // of the stop.
  channel.forwardUploadNotifications(notifications);
  recorder.fileId = QStringLiteral("file-9");
  recorder.stopOutcome = StopRecordingResult{QStringLiteral("/r.mp4"), true, QStringLiteral("file-9")};
  call("stopMacRecording");
  // The sink goes before the pointer is cleared; the other way round, a line logged in between
  // would be appended through null.
  setConsoleSink(nullptr);
  capturedConsole = nullptr;
  // Without a minimum the loop below would pass on an empty capture.
  ASSERT_GE(lines.size(), 2);
  for (const QString& line : lines) {
    for (const char* other : {"macOS", "Mac OS", "Windows"}) {
      EXPECT_FALSE(line.contains(QLatin1String(other))) << line.toStdString();
    }
  }
}

// The real recorder manager behind the channel, with the audio-only
// recorder scripted.
class ManagerBehindTheChannel : public recorder_tests::RecorderFixture {
 protected:
  engine::BinaryMessenger messenger;
  std::unique_ptr<MacRecorderChannel> channel;

  // The base part runs first and creates the shared audio script. The channel refers to the
  // manager owned by the base class; as a member of the derived class it is destroyed earlier.
  void SetUp() override {
    RecorderFixture::SetUp();
    channel = std::make_unique<MacRecorderChannel>(messenger.runner(), manager());
  }
  // Unlike the helper above, this one doesn't drain events, since the tests on this fixture check
  // just the answers.
  engine::MethodResponse call(const char* method, const QVariant& args = {}) {
    const auto response = testsupport::callChannel(messenger.app(), "io.vantrel.app.mac_recorder", method, args);
    EXPECT_TRUE(response.has_value()) << method;
    return response.value_or(engine::MethodResponse{});
  }
};

TEST_F(ManagerBehindTheChannel, AFailedMixNamesTheTwoTrackFileWhereTheAppLooks) {
  const QString twoTrack = dir_.filePath("multitrack_audio_1.m4a");
  // Only the stop is scripted to fail, so the start goes through as usual. The error has no text
  // of its own but names the two-track file, which has to arrive both in the message and under
  // localBackupPath.
  audio_->stopResult =
      AudioOnlyRecorderError{AudioOnlyRecorderError::Kind::postProcessingFailed, {}, twoTrack, std::nullopt};
  ASSERT_TRUE(call("startMacRecording", QVariantMap{{"filePath", dir_.filePath("Meeting.m4a")},
                                                    {"config", QVariantMap{{"recordingMode", "audio_only"}}}})
                  .isSuccess());
  const auto r = call("stopMacRecording");
  EXPECT_EQ(r.code, "STOP_ERROR");
  EXPECT_EQ(r.message, "Failed to process multi-track audio recording. Local backup available at " + twoTrack);
  EXPECT_EQ(r.details, QVariant(QVariantMap{{"localBackupPath", twoTrack}}));
}

TEST_F(RecorderChannel, PauseAndResumeOnlyFlipTheReportedFlagWhileRecording) {
  // Pausing while idle is answered as a success but leaves the flag alone.
  EXPECT_TRUE(call("pauseMacRecording").isSuccess());
  EXPECT_FALSE(recorder.paused);
  recorder.recording = true;
  call("pauseMacRecording");
  // A second pause must keep the flag set: the call sets it and does not toggle it.
  call("pauseMacRecording");
  EXPECT_TRUE(recorder.paused);
  EXPECT_EQ(call("getMacRecordingStatus").value.toMap().value("isPaused"), true);
  call("resumeMacRecording");
  EXPECT_FALSE(recorder.paused);
  // A method name the channel doesn't know is answered as not implemented, not as an error.
  EXPECT_TRUE(call("startRecording").isNotImplemented());
}

TEST_F(RecorderChannel, ContentSelectionAnswersTheFirstDisplayAndKeepsIt) {
  const auto r = testsupport::callChannel(messenger.app(), "io.vantrel.app.screen_capture", "selectScreenCaptureContent");
  ASSERT_TRUE(r && r->isSuccess());
  // Display 42 of the scripted recorder gives both the name and the number; the id crosses the
  // channel as a 64-bit integer.
  const QVariantMap expected{{"type", "display"}, {"displayName", "Display 42"}, {"displayID", qint64(42)}};
  EXPECT_EQ(r->value.toMap(), expected);
  // The channel also has to hand the choice back to the recorder, or a later screen recording
  // would have no display.
  ASSERT_TRUE(recorder.selected);
  EXPECT_EQ(recorder.selected->displayId, 42u);
}

// Upload notifications are rebuilt with just the keys the app gets, so partNumber and sessionId
// drop out. Progress must be a number and fileId a string: the text "0.5" and the id 7 give
// nothing. A failure without an error still goes out, with a null error. Entry updates pass
// through whole, but need both an event and a fileId, which may be empty.
TEST(UploadNotificationForwarding, EachNotificationBecomesItsEntryUpdateOrNothing) {
  struct Case {
    const char* notification;
    QVariantMap userInfo;
    std::optional<QVariantMap> update;
  };
  const std::vector<Case> cases{
      {kMacUploadProgressUpdated, {{"progress", 0.5}, {"fileId", "f1"}, {"partNumber", 3}},
       QVariantMap{{"event", "uploadProgress"}, {"fileId", "f1"}, {"progress", 0.5}}},
      {kMacUploadProgressUpdated, {{"progress", 1}, {"fileId", "f1"}},
       QVariantMap{{"event", "uploadProgress"}, {"fileId", "f1"}, {"progress", 1.0}}},
      {kMacUploadProgressUpdated, {{"progress", "0.5"}, {"fileId", "f1"}}, std::nullopt},
      {kMacUploadProgressUpdated, {{"fileId", "f1"}}, std::nullopt},
      {kMacUploadProgressUpdated, {{"progress", 0.5}, {"fileId", 7}}, std::nullopt},
      {kMacUploadCompleted, {{"sessionId", "s"}, {"fileId", "f1"}},
       QVariantMap{{"event", "uploadComplete"}, {"fileId", "f1"}}},
      {kMacUploadCompleted, {{"sessionId", "s"}}, std::nullopt},
      {kMacUploadFailed, {{"sessionId", "s"}, {"fileId", "f1"}, {"error", "boom"}},
       QVariantMap{{"event", "uploadFailed"}, {"fileId", "f1"}, {"error", "boom"}}},
      {kMacUploadFailed, {{"fileId", "f1"}}, QVariantMap{{"event", "uploadFailed"}, {"fileId", "f1"}, {"error", QVariant()}}},
      {kMacRecordingEntryUpdate, {{"event", "initFailed"}, {"fileId", ""}, {"error", "no"}, {"tempFileId", "pending_1"}},
       QVariantMap{{"event", "initFailed"}, {"fileId", ""}, {"error", "no"}, {"tempFileId", "pending_1"}}},
      {kMacRecordingEntryUpdate, {{"fileId", "f1"}}, std::nullopt},
      {kMacRecordingEntryUpdate, {{"event", "sessionReady"}}, std::nullopt},
      {"somethingElse", {{"event", "x"}, {"fileId", "f1"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recordingEntryUpdateFor(QString::fromLatin1(c.notification), c.userInfo), c.update)
        << c.notification << " " << QVariant(c.userInfo).toString().toStdString();
  }
}

TEST_F(RecorderChannel, UploadNotificationsReachTheAppInTheOrderPosted) {
  UploadNotificationCenter notifications;
  channel.forwardUploadNotifications(notifications);
  notifications.post(kMacRecordingEntryUpdate, {{"event", "sessionReady"}, {"fileId", "f1"}, {"tempFileId", "pending_1"}});
  notifications.post(kMacUploadProgressUpdated, {{"progress", 0.0}, {"fileId", "f1"}, {"partNumber", 1}});
  notifications.post(kMacUploadProgressUpdated, {{"fileId", "f1"}});  // dropped: no progress
  notifications.post(kMacUploadCompleted, {{"sessionId", "s"}, {"fileId", "f1"}});
  // Four posts, three events: the progress post without a value is dropped. The drain that follows
  // gives a wrongly forwarded fourth event the chance to arrive before the exact count is checked.
  ASSERT_TRUE(testsupport::waitUntil([&] { return events.size() == 3; }));
  testsupport::drainEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], (QVariantMap{{"event", "sessionReady"}, {"fileId", "f1"}, {"tempFileId", "pending_1"}}));
  EXPECT_EQ(events[1], (QVariantMap{{"event", "uploadProgress"}, {"fileId", "f1"}, {"progress", 0.0}}));
  EXPECT_EQ(events[2], (QVariantMap{{"event", "uploadComplete"}, {"fileId", "f1"}}));
}

}  // namespace
