// The record screen and its controller driven like a user against a
// scripted runner on virtual time: start with consent, the clock, stop into
// the library, the dialogs, cancel, the window activation while recording,
// a failed upload.
#include "ChannelCall.h"
#include "RecordScreenTest.h"

#include "features/library/LibraryProvider.h"
#include "features/shell/AppProviders.h"
#include "widgets/navigation/AppNavigator.h"
#include "features/shell/MainWindowController.h"
#include "features/shell/RootView.h"
#include "features/team/TeamProvider.h"
#include "services/models/Folder.h"
#include "features/voice_recorder/RecordScreen.h"
#include "features/voice_recorder/RecorderProvider.h"
#include "services/ApiClient.h"
#include "services/AppException.h"
#include "services/AuthCallbackRelay.h"
#include "services/AuthService.h"
#include "services/LocalRecordingsService.h"
#include "services/UrlLauncher.h"
#include "widgets/CustomToast.h"
#include "widgets/DesktopModal.h"
#include "widgets/ThemeController.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using app::RecordScreen;
using app::RecordScreenLogic;
using namespace std::chrono_literals;

using voicetest::RecordScreenTest;

// One recording from start to finish, in the order a user meets it. The checks before the stop
// look at the running state and those after it at what the stop left behind, so moving a check
// across stopThroughTheButton() changes what it proves.
TEST_F(RecordScreenTest, ToggleRecordsTicksAndStopsIntoTheLibrary) {
  EXPECT_EQ(child<QLabel>("recordingTimerClock")->text(), "00:00");
  EXPECT_FALSE(child<QWidget>("recordingControls")->isVisible());
  startRecording();
  EXPECT_EQ(consentAsked, 1);
  const QString path = runner.arguments["startRecording"].toMap().value("filePath").toString();
  // The anchors make the whole path count: it must be absolute and end in recording_, exactly
  // thirteen digits and .m4a. "/tmp/recording_1700000000000.m4a" matches, while the same name with
  // twelve digits or no leading slash does not.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^/.+/recording_\\d{13}\\.m4a$")).match(path).hasMatch()) << path.toStdString();
  EXPECT_TRUE(child<QWidget>("recordingControls")->isVisible());
  EXPECT_FALSE(child<QWidget>("recordToggleButton")->isVisible());
  voicetest::advance(time.clock, 3s, 100ms);
  EXPECT_EQ(child<QLabel>("recordingTimerClock")->text(), "00:03");
  // The whole list is compared, so a stop sound played too early would fail here. After the stop
  // only the last entry is checked, because the start sound is still in the list.
  EXPECT_EQ(effects, QStringList{"assets/sounds/start.mp3@0.5"});

  stopThroughTheButton();
  // An assertion that ends the test, since the lines below index uploads[0] and would read past an
  // empty list.
  ASSERT_EQ(uploads.size(), 1);
  // An entry is read by position: MIME type, file name, source path, folder id, team id. The path
  // must be the very one given to the runner at the start, which ties the upload to this
  // recording.
  EXPECT_EQ(uploads[0][0], "audio/x-m4a");
  EXPECT_TRUE(uploads[0][1].endsWith(".m4a"));
  EXPECT_EQ(uploads[0][2], path);
  EXPECT_EQ(uploads[0][3], "recents");
  EXPECT_EQ(uploads[0][4], "team_a");
  EXPECT_TRUE(toasts().contains("Recording saved successfully"));
  // Comparing the complete id list shows that the uploaded file arrived in the library once, with
  // no duplicate from the refresh.
  EXPECT_EQ(librarytest::idsOf(library.files().data), QStringList{"file_rec1"});
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_EQ(child<QLabel>("recordingTimerClock")->text(), "00:00");
  EXPECT_EQ(effects.last(), "assets/sounds/stop.mp3@0.5");
  // A local copy exists, and the list was asked for after the stop.
  EXPECT_EQ(QDir(localCopies.folderPath()).entryList(QDir::Files).size(), 1);
  EXPECT_TRUE(log.has(QStringLiteral("Refreshing file list to show new recording")));
  // Counted at the end, so that a second start or stop sent at any point of the run would show.
  EXPECT_EQ(runner.count("startRecording"), 1);
  EXPECT_EQ(runner.count("stopRecording"), 1);
}

TEST_F(RecordScreenTest, RefusedConsentStartsNothing) {
  consent = false;
  click("recordToggleButton");
  // The condition is never true, so this uses up the full 300 ms. Something that must not happen
  // cannot be waited for; it can only be given time to go wrong.
  settle([] { return false; }, 300ms);
  EXPECT_EQ(consentAsked, 1);
  EXPECT_EQ(runner.count("startRecording"), 0);
  EXPECT_FALSE(recorder.isRecording());
  // Refusing consent is silent: neither a dialog nor a toast, unlike the failed starts of the next
  // test.
  EXPECT_EQ(modal(), nullptr);
  EXPECT_TRUE(toasts().isEmpty());
}

// The rows run one after another on the same screen, so each must leave it idle and without a
// dialog before the next click on the start button.
TEST_F(RecordScreenTest, StartFailuresShowTheirDialogOrToast) {
  struct Row {
    const char* name;
    // With nullopt nothing is scripted for startRecording; in that row the refusal comes from the
    // microphone flag.
    std::optional<engine::MethodResponse> startAnswer;
    bool microphone;
    QString dialog;  // empty: the toast
    // Null goes together with an empty dialog: the toast branch never passes it to click().
    const char* closeWith;
  };
  const std::vector<Row> rows = {
      {"microphone held by another app", engine::MethodResponse::error("mic_in_use"), true, "Microphone Unavailable",
       "micInUseOkButton"},
      {"microphone refused", std::nullopt, false, "Microphone Access Required", "recorderPermissionSettingsButton"},
      {"a permission text from the runner", engine::MethodResponse::error("X", QStringLiteral("no permission")), true,
       "Permissions Required", "recorderPermissionCancelButton"},
      {"anything else", engine::MethodResponse::error("SETUP_FAILED", QStringLiteral("no device")), true, {}, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Without this the answer of an earlier row would stay in force. The second row scripts none
    // and would still get mic_in_use from the first.
    runner.answers.clear();
    if (row.startAnswer) runner.answers["startRecording"] = *row.startAnswer;
    runner.microphone = row.microphone;
    // The calls add up over the rows. The visit to the system settings in the second row would
    // otherwise still be found in the third and fourth, where none is expected.
    permissions.calls.clear();
    click("recordToggleButton");
    if (row.dialog.isEmpty()) {
      settle([&] { return !screen->logic().isBusy(); });
      EXPECT_TRUE(toasts().contains("Failed to start recording"));
    } else {
      settle([&] { return modal() != nullptr; });
      ASSERT_NE(modal(), nullptr);
      EXPECT_EQ(modal()->title(), row.dialog);
      click(row.closeWith, modal());
      settle([&] { return !screen->logic().isBusy(); });
    }
    EXPECT_FALSE(screen->logic().isBusy());
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(recorder.elapsedSeconds(), 0);
    // Just the settings button may lead to the system settings. For the toast row closeWith is
    // null, which QString turns into a null string, so the comparison yields false and no such
    // call is expected.
    EXPECT_EQ(permissions.calls.contains("openSystemSettings:microphone"),
              QString(row.closeWith) == "recorderPermissionSettingsButton");
    // The next row waits for modal() to be non-null. A dialog still closing would satisfy that at
    // once and be checked against the wrong title.
    settle([&] { return modal() == nullptr; });
  }
}

// The same activation signal is sent twice with different answers to getRecorderState: first none
// is scripted and the recording goes on, then the runner reports that it is not recording and the
// count ends.
TEST_F(RecordScreenTest, AWindowActivationWhileRecordingKeepsTheCount) {
  startRecording();
  voicetest::advance(time.clock, 3s, 100ms);
  // The runner cannot tell its state: the holder keeps its own.
  emit static_cast<QGuiApplication*>(QCoreApplication::instance())->applicationStateChanged(Qt::ApplicationActive);
  // A recording that simply continues gives nothing to wait for, so the query itself is the sign
  // that the signal was handled. Without this wait the checks below could pass before anything had
  // happened.
  settle([&] { return runner.count("getRecorderState") == 1; });
  EXPECT_EQ(runner.count("getRecorderState"), 1);
  EXPECT_TRUE(recorder.isRecording());
  voicetest::advance(time.clock, 2s, 100ms);
  // 3 s before the activation and 2 s after it make 5. A count restarted by the activation would
  // read 2.
  EXPECT_EQ(recorder.elapsedSeconds(), 5);
  stopThroughTheButton();
  EXPECT_EQ(runner.count("startRecording"), 1);
  EXPECT_EQ(runner.count("stopRecording"), 1);
  EXPECT_EQ(uploads.size(), 1);

  // A runner that says it is not recording ends the count.
  startRecording();
  // Scripted after startRecording(), because that helper requires the holder to be recording when
  // it returns.
  runner.answers["getRecorderState"] = engine::MethodResponse::success(QVariantMap{{"isRecording", false}});
  emit static_cast<QGuiApplication*>(QCoreApplication::instance())->applicationStateChanged(Qt::ApplicationActive);
  settle([&] { return !recorder.isRecording(); });
  EXPECT_FALSE(recorder.isRecording());
}

TEST_F(RecordScreenTest, AFailedUploadSaysTheRecordingIsKeptLocally) {
  failUpload = true;
  startRecording();
  stopThroughTheButton();
  EXPECT_TRUE(toasts().contains("Recording saved locally; upload failed"));
  // toasts() is a list, so the success text could stand beside the failure text; its absence needs
  // a check of its own.
  EXPECT_FALSE(toasts().contains("Recording saved successfully"));
  EXPECT_TRUE(library.files().data.isEmpty());
  EXPECT_FALSE(recorder.isRecording());
  const QStringList copies = QDir(localCopies.folderPath()).entryList(QDir::Files);
  ASSERT_EQ(copies.size(), 1);
  // The local copy is what a retry uploads: the temporary file has gone.
  EXPECT_FALSE(QFileInfo(runner.recordingPath).exists());
}

TEST_F(RecordScreenTest, CancelDeletesTheFileAndTheActivePendingItem) {
  startRecording();
  // Sent from the runner's side of the recorder events channel, the way a native recorder reports
  // its entry. This is what creates the pending item file_c1 and gives the cancel something to
  // remove.
  ASSERT_TRUE(testsupport::callChannel(messenger.runner(), QString::fromLatin1(engine::channels::kRecorderEvents),
                                       QStringLiteral("recordingEntryUpdate"),
                                       QVariantMap{{"event", "started"}, {"fileId", "file_c1"}}));
  // Makes sure the item exists first; otherwise the check that it is gone after the cancel would
  // prove nothing.
  ASSERT_TRUE(library.getPendingItem("file_c1"));
  click("recordingCancel");
  settle([&] { return modal() != nullptr; });
  // The cancel button opens a question and the discard button confirms it, so the recording ends
  // after the second click.
  click("recordingCancelDiscard", modal());
  settle([&] { return !recorder.isRecording(); });
  EXPECT_FALSE(QFileInfo(runner.recordingPath).exists());
  EXPECT_FALSE(library.getPendingItem("file_c1"));
  EXPECT_EQ(recorder.elapsedSeconds(), 0);
  EXPECT_TRUE(uploads.isEmpty());
}

TEST_F(RecordScreenTest, BackLeavesTheScreenAndTheControllerKeepsItsFirstCapture) {
  settle([&] { return screen->logic().isInitialized(); });
  EXPECT_EQ(screen->logic().getTeamId(), "team_a");
  EXPECT_EQ(screen->logic().getFolderId(), "recents");
  // A later folder counts only after a refresh.
  library.setSelectedFolder(app::Folder::fromJson(QJsonObject{{"_id", "fld_7"}, {"name", "Calls"}, {"teamId", "team_a"}}));
  // A repeated initLogic() is skipped with a log line. The selected folder is fld_7 by now, yet
  // the captured id stays "recents" until refreshCapturedContext() reads it again.
  screen->logic().initLogic(screen);
  EXPECT_TRUE(log.has(QStringLiteral("RecordScreenLogic already initialized, skipping")));
  EXPECT_EQ(screen->logic().getFolderId(), "recents");
  screen->logic().refreshCapturedContext(screen);
  EXPECT_EQ(screen->logic().getFolderId(), "fld_7");
  click("recordBackButton");
  settle([&] { return backs == 1; });
  EXPECT_EQ(backs, 1);
}

// plan() is asked without a screen, so no window or runner is needed. The first two calls differ
// in the third flag alone, the busy one, and with it set the start button is disabled.
TEST(RecordScreenPlan, WhatShowsInEachState) {
  const auto idle = RecordScreen::plan(false, false, false);
  EXPECT_TRUE(idle.showStart);
  EXPECT_FALSE(idle.showControls);
  const auto busy = RecordScreen::plan(false, false, true);
  EXPECT_FALSE(busy.startEnabled);
  const auto paused = RecordScreen::plan(true, true, false);
  EXPECT_TRUE(paused.showControls);
  EXPECT_TRUE(paused.paused);
  EXPECT_EQ(paused.status, "Paused");
}

TEST(RecordRoute, TheRootViewOpensTheRecordScreenAndLeadsBack) {
  sessiontest::initializeConfig(QStringLiteral("http://127.0.0.1:%1/v2").arg(sessiontest::closedLoopbackPort()));
  librarytest::OwnPreferences preferences;
  recordingtest::ScriptedPermissions permissions;
  app::MainWindowController window;
  app::AppProviders providers;
  // Declared after the providers, permissions and window it is given, so that it is destroyed
  // before them.
  app::RootView root(providers, permissions, window);
  root.resize(1000, 700);
  root.show();
  testsupport::drainEvents();
  ASSERT_TRUE(root.navigator()->pushNamed(QStringLiteral("/record")));
  // The cast gives null when the top page is of another type, and the assertion below then stops
  // the test before the pointer is used.
  auto* screen = qobject_cast<RecordScreen*>(root.navigator()->topPage());
  ASSERT_NE(screen, nullptr);
  testsupport::drainEvents();
  // Without a runner or a recorder holder the toggle does nothing.
  QTest::mouseClick(screen->findChild<QAbstractButton*>("recordToggleButton"), Qt::LeftButton);
  testsupport::drainEvents();
  QTest::mouseClick(screen->findChild<QAbstractButton*>("recordBackButton"), Qt::LeftButton);
  // The route list is polled, since the page need not be gone when the click returns. Exactly "/"
  // must remain, so /record has been popped and nothing was pushed in its place.
  EXPECT_TRUE(testsupport::waitUntil([&] { return root.navigator()->routeNames() == QStringList{"/"}; }));
}
