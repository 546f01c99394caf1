// The voice recorder's state holder on virtual time: the count over
// segments, the ticker, the timer reset, the native state sync and cancel,
// and the class-wide handler of the recorder events, driven from the
// runner's side of the real channel.
#include "FakeVoiceRecorderRunner.h"
#include "LibraryTestKit.h"
#include "ChannelCall.h"
#include "VoiceTestKit.h"

#include "engine/ChannelNames.h"
#include "features/library/LibraryProvider.h"
#include "services/Preferences.h"
#include "features/voice_recorder/RecorderProvider.h"
#include "native/UploadServiceChannelHandler.h"
#include "services/ApiClient.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using app::PendingItemState;
using app::RecorderProvider;
using namespace std::chrono_literals;

namespace {

// A holder wired to both ends of one messenger: the recorder and the upload handler take the app
// side, and send() speaks from the runner side. Members are built from top to bottom and destroyed
// in reverse, so recorder must stay last: it is handed the library's store, the messenger and the
// upload handler.
class RecorderProviderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sessiontest::initializeConfig(QStringLiteral("http://127.0.0.1:%1/v2").arg(sessiontest::closedLoopbackPort()));
  }
  // The timer reset arrives over the upload service channel, so its handler is initialised before
  // each test; ATimerResetOnlyResetsWhileIdle depends on it.
  void SetUp() override { uploadChannel.initialize(); }
  void advance(std::chrono::milliseconds by) { voicetest::advance(time.clock, by, 100ms); }
  // One call as a native recorder sends it.
  engine::MethodResponse send(const QString& method, const QVariant& arguments) {
    const auto answer = testsupport::callChannel(messenger.runner(), QString::fromLatin1(engine::channels::kRecorderEvents),
                                                 method, arguments);
    // No answer at all is recorded as a failure, but the test goes on with a default response
    // instead of reading an empty optional.
    EXPECT_TRUE(answer) << method.toStdString();
    return answer.value_or(engine::MethodResponse{});
  }
  engine::MethodResponse state(const QString& name, const QString& code = {}) {
    QVariantMap args{{"state", name}};
    // Without a code the key is left out altogether, so the event differs from one that carries an
    // empty code.
    if (!code.isEmpty()) args.insert(QStringLiteral("code"), code);
    return send(QStringLiteral("stateChanged"), args);
  }

  librarytest::VirtualTime time;
  librarytest::LogCapture log;
  librarytest::OwnPreferences preferences;
  engine::BinaryMessenger messenger;
  // Shares the messenger with the holder, so the calls the holder makes to its runner are counted
  // here and can be given scripted answers.
  voicetest::FakeVoiceRecorderRunner runner{messenger};
  app::ApiClient client;
  app::LibraryProvider library{*preferences.store, &client};
  app::UploadServiceChannelHandler uploadChannel{messenger.app(), client};
  RecorderProvider recorder{library.pendingItemStore(), &messenger.app(), &uploadChannel};
};

}  // namespace

TEST_F(RecorderProviderTest, TimeCountsOverSegmentsAndThePauseTellsNothing) {
  // Spies on the holder's change signal. It is cleared after each switch of the pause, so that the
  // signals counted below come from passing time and not from the switch itself.
  QSignalSpy changes(&recorder, &RecorderProvider::changed);
  recorder.setRecording(true);
  advance(10s);
  EXPECT_EQ(recorder.elapsedSeconds(), 10);
  recorder.setPaused(true);
  changes.clear();
  advance(5s);
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(recorder.elapsedSeconds(), 10);
  recorder.setPaused(false);
  changes.clear();
  advance(3s);
  // 10 s before the pause and 3 s after it make 13; the 5 s spent paused are not counted.
  EXPECT_EQ(recorder.elapsedSeconds(), 13);
  EXPECT_EQ(changes.count(), 3);  // once per new second

  // A second start keeps counting; a stop ends unpaused at 0.
  recorder.setRecording(true);
  // The log line shows that the repeated start was recognised and dropped. A restart would have
  // put the count back to 0 instead of leaving it at 13.
  EXPECT_TRUE(log.has(QStringLiteral("setRecording(true) called but already in that state, ignoring")));
  EXPECT_EQ(recorder.elapsedSeconds(), 13);
  // Paused on purpose before the stop: otherwise isPaused() would be false anyway and the check
  // below would prove nothing.
  recorder.setPaused(true);
  recorder.setRecording(false);
  EXPECT_EQ(recorder.elapsedSeconds(), 0);
  EXPECT_FALSE(recorder.isPaused());
  // A count of 0 right after the stop could still start to grow. Two more seconds show that the
  // ticker has ended as well.
  advance(2s);
  EXPECT_EQ(recorder.elapsedSeconds(), 0);
}

TEST_F(RecorderProviderTest, ATimerResetOnlyResetsWhileIdle) {
  recorder.setRecording(true);
  advance(4s);
  // The request comes from the runner's side over the upload service channel and reaches the
  // holder through the upload handler, not by a direct call.
  ASSERT_TRUE(testsupport::callChannel(messenger.runner(), QString::fromLatin1(engine::channels::kUploadService),
                                       QStringLiteral("resetRecordingTimer")));
  testsupport::drainEvents();
  // The reset is refused while recording, so the 4 s already counted stay.
  EXPECT_EQ(recorder.elapsedSeconds(), 4);
  EXPECT_TRUE(log.has(QStringLiteral("⏳ Ignoring timer reset while actively recording")));
  EXPECT_FALSE(log.has(QStringLiteral("⏱️ Resetting recording duration")));

  recorder.setRecording(false);
  // Emptied so that the line looked for below must stem from the second request and not from the
  // stop just before.
  log.clear();
  advance(1s);
  ASSERT_TRUE(testsupport::callChannel(messenger.runner(), QString::fromLatin1(engine::channels::kUploadService),
                                       QStringLiteral("resetRecordingTimer")));
  testsupport::drainEvents();
  // The stop has already set the count to 0, so the number alone cannot show that a reset ran. The
  // log line does.
  EXPECT_TRUE(log.has(QStringLiteral("⏱️ Resetting recording duration")));
  EXPECT_EQ(recorder.elapsedSeconds(), 0);
}

TEST_F(RecorderProviderTest, NativeStateSyncAlignsTheHolder) {
  recorder.setRecording(true);
  advance(3s);
  // The first argument is the paused flag, the second the recording flag. Here both sides agree,
  // so nothing changes and the count stays at 3.
  recorder.synchronizeFromNativeState(false, true);
  EXPECT_TRUE(recorder.isRecording());
  EXPECT_EQ(recorder.elapsedSeconds(), 3);
  recorder.synchronizeFromNativeState(true, true);
  EXPECT_TRUE(recorder.isPaused());
  // Neither recording nor paused on the native side ends the recording here, just as a stop would,
  // and the count returns to 0.
  recorder.synchronizeFromNativeState(false, false);
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_EQ(recorder.elapsedSeconds(), 0);
  // Idle here, recording there: the holder starts counting.
  recorder.synchronizeFromNativeState(false, true);
  EXPECT_TRUE(recorder.isRecording());
}

// A table of native events against the state they meet. The name of a row says where it begins;
// the last three columns say whether the holder ends up recording, paused and counting.
TEST_F(RecorderProviderTest, StateChangedEventsMoveTheHolder) {
  enum class Before { idle, recording, paused };
  struct Row {
    const char* name;
    Before before;
    QString state;
    QString code;
    bool recording;
    bool paused;
    // Not a flag of the holder: it is judged by whether the seconds grow after the event.
    bool ticking;
  };
  // A pause or resume that meets an idle holder makes it recording, so an event missed earlier is
  // made good. Among the errors, pause_unsupported lifts the pause and keeps recording, while
  // start_failed ends it. Another code or an unknown state leaves things as they were.
  const std::vector<Row> rows = {
      {"started while idle", Before::idle, "started", {}, true, false, true},
      {"started while recording", Before::recording, "started", {}, true, false, true},
      {"paused while idle", Before::idle, "paused", {}, true, true, false},
      {"paused while recording", Before::recording, "paused", {}, true, true, false},
      {"resumed while idle", Before::idle, "resumed", {}, true, false, true},
      {"resumed while paused", Before::paused, "resumed", {}, true, false, true},
      {"stopped while recording", Before::recording, "stopped", {}, false, false, false},
      {"stopped while idle", Before::idle, "stopped", {}, false, false, false},
      {"stopped_with_error", Before::recording, "stopped_with_error", {}, false, false, false},
      {"error pause_unsupported while paused", Before::paused, "error", "pause_unsupported", true, false, true},
      {"error pause_unsupported while recording", Before::recording, "error", "pause_unsupported", true, false, true},
      {"error start_failed while recording", Before::recording, "error", "start_failed", false, false, false},
      {"error start_failed while paused", Before::paused, "error", "start_failed", false, false, false},
      {"error with another code", Before::recording, "error", "disk", true, false, true},
      {"an unknown state", Before::recording, "rewinding", {}, true, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from idle, because the holder is shared and keeps what the row before left.
    // The recording is then set before the pause, in the order a real one takes.
    recorder.setRecording(false);
    if (row.before != Before::idle) recorder.setRecording(true);
    if (row.before == Before::paused) recorder.setPaused(true);
    // Gives a running row 2 s on its count, so that an event which wrongly ended it would be
    // visible.
    advance(2s);
    // Even the unknown state is answered with success; an unfamiliar name is no error for the
    // sender.
    ASSERT_TRUE(state(row.state, row.code).isSuccess());
    EXPECT_EQ(recorder.isRecording(), row.recording);
    EXPECT_EQ(recorder.isPaused(), row.paused);
    // Read after the event, as the event may reset the count. "paused while recording" has 2 here
    // and still 2 after two more seconds, so it does not tick; "started while recording" goes from
    // 2 to 4; "stopped while recording" stays at 0.
    const int before = recorder.elapsedSeconds();
    advance(2s);
    EXPECT_EQ(recorder.elapsedSeconds() > before, row.ticking);
  }
  // A pause from idle keeps the count it had.
  recorder.setRecording(false);
  ASSERT_TRUE(state("paused").isSuccess());
  EXPECT_EQ(recorder.elapsedSeconds(), 0);
}

TEST_F(RecorderProviderTest, RecordingEntryUpdatesBecomePendingItems) {
  // Just the event and the id are sent, so the checks below show what is filled in for the rest:
  // the name "Recording", an empty team and the folder "recents".
  ASSERT_TRUE(send("recordingEntryUpdate", QVariantMap{{"event", "started"}, {"fileId", "file_1"}}).isSuccess());
  auto item = library.getPendingItem("file_1");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->displayName, "Recording");
  EXPECT_EQ(item->teamId, "");
  EXPECT_EQ(item->folderId, "recents");
  EXPECT_EQ(item->state, PendingItemState::active);
  EXPECT_EQ(item->type, app::PendingItemType::recording);
  // The started entry becomes the active one. The holder needs this id to know which pending item
  // gets the duration and which one a cancel removes.
  EXPECT_EQ(recorder.activeRecordingId(), "file_1");

  // While recording the ticks report the duration under that id.
  recorder.setRecording(true);
  advance(3s);
  // The item keeps its duration in microseconds: 3 s here equal 3,000,000.
  EXPECT_EQ(library.getPendingItem("file_1")->recordingDuration, std::chrono::microseconds(3s));

  struct Row {
    QVariantMap event;
    PendingItemState state;
    std::optional<double> progress;
    std::optional<QString> error;
  };
  // The rows are steps in the life of one item and depend on their order. The failure carries no
  // progress of its own, so the 0.4 of the row before must survive it.
  const std::vector<Row> rows = {
      {{{"event", "stopped"}, {"fileId", "file_1"}}, PendingItemState::uploading, std::nullopt, std::nullopt},
      {{{"event", "uploadProgress"}, {"fileId", "file_1"}, {"progress", 0.4}}, PendingItemState::uploading, 0.4, std::nullopt},
      {{{"event", "uploadFailed"}, {"fileId", "file_1"}, {"error", "disk full"}, {"localBackupPath", "/tmp/b.m4a"}},
       PendingItemState::failed, 0.4, QString("disk full")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.event.value("event").toString().toStdString());
    ASSERT_TRUE(send("recordingEntryUpdate", row.event).isSuccess());
    // Fetched anew after each event, so that the checks see what the store holds now and not the
    // item read before.
    item = library.getPendingItem("file_1");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->state, row.state);
    EXPECT_EQ(item->progress, row.progress);
    EXPECT_EQ(item->errorMessage, row.error);
  }
  // By the end of these steps the entry is no longer active, although its failed item is still in
  // the store.
  EXPECT_FALSE(recorder.activeRecordingId());

  // Name, team and folder given by the event take the place of the defaults seen for file_1.
  ASSERT_TRUE(send("recordingEntryUpdate", QVariantMap{{"event", "started"}, {"fileId", "file_2"}, {"fileName", "Standup"},
                                                       {"teamId", "team_a"}, {"folderId", "fld_9"}})
                  .isSuccess());
  EXPECT_EQ(library.getPendingItem("file_2")->displayName, "Standup");
  EXPECT_EQ(library.getPendingItem("file_2")->folderId, "fld_9");
  ASSERT_TRUE(send("recordingEntryUpdate", QVariantMap{{"event", "uploadComplete"}, {"fileId", "file_2"}}).isSuccess());
  // A completed upload does not remove the item; it stays in the store as processing.
  EXPECT_EQ(library.getPendingItem("file_2")->state, PendingItemState::processing);
}

TEST_F(RecorderProviderTest, CallsThatDoNotFitAreRefusedOrIgnored) {
  // Wrong types fail the call and change nothing.
  EXPECT_TRUE(send("recordingEntryUpdate", QVariantMap{{"event", "started"}, {"fileId", 12}}).isError());
  // The arguments must be a map and the state in it a string. A number in its place, or the bare
  // string of the next line, is answered with an error.
  EXPECT_TRUE(send("stateChanged", QVariantMap{{"state", 3}}).isError());
  EXPECT_TRUE(send("stateChanged", QStringLiteral("started")).isError());
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_TRUE(library.pendingItems().isEmpty());
  // Missing ids, unknown methods and actions are only logged.
  EXPECT_TRUE(send("recordingEntryUpdate", QVariantMap{{"event", "started"}}).isSuccess());
  // A missing id is treated more mildly than one of the wrong type: the call succeeds, a warning
  // is logged and no item is created.
  EXPECT_TRUE(log.has(QStringLiteral("⚠️ Invalid recordingEntryUpdate: missing event or fileId")));
  EXPECT_TRUE(send("somethingElse", {}).isSuccess());
  EXPECT_TRUE(send("liveActivityAction", QVariantMap{{"action", "rewind"}}).isSuccess());
  EXPECT_TRUE(library.pendingItems().isEmpty());
}

// With no callback installed the holder passes the action on to the runner; with one installed the
// callback runs in its place. The stop is tried both ways.
TEST_F(RecorderProviderTest, LiveActivityActionsFallBackToTheRecorderChannel) {
  runner.answers["pauseRecording"] = engine::MethodResponse::success();
  recorder.setRecording(true);
  // Sent in capitals while the other actions are in small letters: the case of the name does not
  // matter.
  ASSERT_TRUE(send("liveActivityAction", QVariantMap{{"action", "PAUSE"}}).isSuccess());
  EXPECT_EQ(runner.count("pauseRecording"), 1);
  // Pause while not paused only; resume while paused only: nothing here.
  ASSERT_TRUE(send("liveActivityAction", QVariantMap{{"action", "resume"}}).isSuccess());
  // The successful answer to pauseRecording does not mark the holder as paused by itself, so the
  // resume finds nothing to resume and is not sent.
  EXPECT_EQ(runner.count("resumeRecording"), 0);

  int stops = 0;
  // The callback holds a reference to the local counter, while the holder is a fixture member and
  // outlives this test body. It is replaced by an empty one below before the counter goes out of
  // scope.
  recorder.setOnStopRequested([&stops]() -> QCoro::Task<> {
    ++stops;
    co_return;
  });
  ASSERT_TRUE(send("liveActivityAction", QVariantMap{{"action", "stop"}}).isSuccess());
  EXPECT_EQ(stops, 1);
  // The callback took the stop over completely; sending it to the runner too would stop the
  // recording twice.
  EXPECT_EQ(runner.count("stopMultipartRecording"), 0);
  // A fallback stop that the runner does not know ends the count here.
  recorder.setOnStopRequested({});
  runner.answers["stopMultipartRecording"] = engine::MethodResponse::notImplemented();
  ASSERT_TRUE(send("liveActivityAction", QVariantMap{{"action", "stop"}}).isSuccess());
  EXPECT_EQ(runner.count("stopMultipartRecording"), 1);
  // The runner did not know the method, yet the holder ends its count; otherwise the clock would
  // run on with no way to stop it from outside.
  EXPECT_FALSE(recorder.isRecording());
}

TEST_F(RecorderProviderTest, CancelDropsTheActivePendingItem) {
  ASSERT_TRUE(send("recordingEntryUpdate", QVariantMap{{"event", "started"}, {"fileId", "file_7"}}).isSuccess());
  recorder.setRecording(true);
  advance(2s);
  // The holder finds the item by the active id from the started event and removes it from the
  // store it is given. The recording flag, the count and the active id are cleared with it.
  recorder.cancelRecording(library.pendingItemStore());
  EXPECT_FALSE(library.getPendingItem("file_7"));
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_EQ(recorder.elapsedSeconds(), 0);
  EXPECT_FALSE(recorder.activeRecordingId());
  // Without an active one it only resets.
  recorder.cancelRecording(library.pendingItemStore());
  EXPECT_EQ(recorder.elapsedSeconds(), 0);
}

TEST_F(RecorderProviderTest, TheHandlerServesTheLatestHolderAndNoneAfterIt) {
  {
    // Constructing a second holder makes it the current one, although the fixture's recorder still
    // exists.
    RecorderProvider second(library.pendingItemStore(), &messenger.app());
    EXPECT_EQ(RecorderProvider::current(), &second);
    ASSERT_TRUE(state("started").isSuccess());
    EXPECT_TRUE(second.isRecording());
    // Events go to one holder and are not spread: the older one stays idle while the newer one
    // starts.
    EXPECT_FALSE(recorder.isRecording());
  }
  // When the latest holder goes, the place stays empty. It does not fall back to the fixture's
  // recorder, which is still alive.
  EXPECT_EQ(RecorderProvider::current(), nullptr);
  // The handler belongs to the class and still answers with success when no holder is there; the
  // event is merely logged.
  EXPECT_TRUE(state("started").isSuccess());
  EXPECT_TRUE(log.has(QStringLiteral("⚠️ RecorderProvider instance missing for native event")));
}
