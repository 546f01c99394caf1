// One recording mode from activation to upload, as the runner sees it over
// the channels: the order of the calls, the outcomes of a stop, a double
// stop, a cancelled picker, the permission gate, and where a recording goes
// when no team is known.
#include "ChannelCall.h"
#include "LibraryTestKit.h"
#include "LogCapture.h"
#include "RecordingFakes.h"
#include "SessionTestKit.h"

#include "features/desktop_integration/SoundService.h"
#include "features/desktop_integration/SystemTrayService.h"
#include "features/dictation/HotkeyService.h"
#include "features/library/LibraryProvider.h"
#include "services/Preferences.h"
#include "features/recording/MacRecordingProvider.h"
#include "features/recording/RecordingEntryEvents.h"
#include "features/recording/RecordingStarter.h"
#include "features/team/TeamProvider.h"
#include "features/upload/UploadProvider.h"
#include "services/AnalyticsClient.h"
#include "services/AnalyticsService.h"
#include "services/ApiClient.h"
#include "services/AuthCallbackRelay.h"
#include "services/AuthService.h"
#include "services/LocalRecordingsService.h"
#include "services/MacRecorderService.h"
#include "services/UrlLauncher.h"
#include "widgets/CustomToast.h"

#include <QCoroFuture>
#include <QFile>
#include <QFuture>
#include <QJsonObject>
#include <QPromise>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using app::MacRecordingMode;
using app::MacRecordingProvider;
using engine::MethodResponse;
using librarytest::run;

// Refuses each URL and opens nothing, so the AuthService built on it cannot start a real browser
// during a test run.
class NoBrowser : public app::UrlLauncher {
 public:
  bool openUrl(const QUrl&) override { return false; }
};

// Keeps the captured analytics events in order of arrival and drops the screen, identify and reset
// calls. The vector belongs to the caller, which must keep it alive for as long as this client is
// installed.
class Events : public app::AnalyticsClient {
 public:
  explicit Events(std::vector<std::pair<QString, QJsonObject>>* out) : out_(out) {}
  void capture(const QString& event, const QJsonObject& properties) override { out_->push_back({event, properties}); }
  void screen(const QString&) override {}
  void identify(const QString&, const QJsonObject&, const QJsonObject&) override {}
  void reset() override {}

 private:
  std::vector<std::pair<QString, QJsonObject>>* out_;
};

// The upload state holder's answer, scripted.
class ScriptedUploads : public app::UploadProvider {
 public:
  // Records path, team and folder in that order, so calls[1][1] is the team of the second upload.
  // The fourth argument is not recorded. The answer is whatever accept holds when the call runs.
  QCoro::Task<bool> uploadFile(QString path, QString teamId, QString folderId, QString) override {
    calls << QStringList{path, teamId, folderId};
    co_return accept;
  }
  QList<QStringList> calls;
  bool accept = true;
};

// Builds the real providers and services over a fake runner on the other end of the messenger,
// with virtual time in place of waiting. Each test creates its own MacRecordingProvider from
// services(), so the holders go before the fixture members they point to.
class RecordingMode : public ::testing::Test {
 protected:
  // Runs once before the first fixture is constructed, because the API client and the services are
  // fixture members and are built ahead of SetUp.
  static void SetUpTestSuite() {
    sessiontest::initializeConfig(QStringLiteral("http://127.0.0.1:%1/v2").arg(sessiontest::closedLoopbackPort()));
  }
  // The sound player and the analytics service are process-wide and now hold pointers into this
  // fixture; TearDown has to undo both.
  void SetUp() override {
    app::SoundService::setPlayer([this](app::SoundService::Sound s) {
      sounds << (s == app::SoundService::Sound::start ? QStringLiteral("start") : QStringLiteral("stop"));
    });
    app::AnalyticsService::instance().initialize(std::make_unique<Events>(&events));
    window.resize(800, 600);
    window.show();
    // Two teams are known and none is chosen by hand, and recordings then go to team_a, the first
    // of them. Tests that need another team call setSelectedTeamspace.
    teams.setTeams({team("team_a"), team("team_b")});
  }
  // Takes back the two process-wide hooks while events and sounds still exist. Left in place, they
  // would point to a destroyed fixture once the next test begins.
  void TearDown() override {
    app::AnalyticsService::instance().initialize(nullptr);
    app::SoundService::setPlayer({});
  }

  // The _id differs from the teamId on purpose of the checks: for "team_a" it is "id_team_a", so
  // an expectation of "team_a" fails if the wrong one of the two is sent.
  static app::TeamFromAPI team(const char* id) {
    return app::TeamFromAPI::fromJson(QJsonObject{
        {"_id", QStringLiteral("id_") + id}, {"teamId", id}, {"name", id}, {"createdAt", "2024-01-08T09:12:44Z"}});
  }

  // Starts from the shared recording fakes and adds this fixture's recorder, tray, dialog and
  // window. A fresh value comes back on each call, so a test can replace one entry, such as teams
  // or recorder, without touching other holders.
  MacRecordingProvider::Services services() {
    MacRecordingProvider::Services s = recordingtest::recordingServices(&messenger.app(), &permissions, &teams, &library);
    s.recorder = &macRecorder;
    s.tray = &systemTray;
    s.showPermissionDialog = [this](QWidget*, bool microphone, bool screen,
                                    const QVariantMap& details) -> QCoro::Task<bool> {
      // An empty string stands for a permission that is not missing. With only the screen missing
      // the entry is {"", "screen"}; with both missing it is {"microphone", "screen"}.
      dialogs << QStringList{microphone ? "microphone" : "", screen ? "screen" : ""};
      dialogDetails = details;
      co_return dialogAnswer;
    };
    s.navigatorContext = [this]() -> QWidget* { return &window; };
    return s;
  }

  // A recording file the fake runner names in its stop answer.
  QString recordingFile(const QString& name) {
    // The file has to exist on disk with some content, since the code under test uploads, copies
    // or removes it after the stop. It lies directly in dir, outside the Documents folder where
    // local copies go, so a path tells which of the two it is.
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(2048, 'r'));
    return path;
  }
  // Collects the messages from the toast widgets that are still children of the window, at
  // whatever depth. The order is that of the widget tree, so tests look for a message with
  // contains and do not compare the whole list.
  QStringList toasts() const {
    QStringList out;
    for (auto* t : window.findChildren<app::CustomToast*>()) out << t->content().message;
    return out;
  }
  QStringList eventNames() const {
    QStringList out;
    for (const auto& e : events) out << e.first;
    return out;
  }
  // Finds the first event of that name, or null when there was none. The pointer leads into the
  // events vector, so it must not be kept across a further capture or a clear.
  const QJsonObject* event(const QString& name) const {
    for (const auto& e : events) {
      if (e.first == name) return &e.second;
    }
    return nullptr;
  }
  QList<app::LocalRecording> copies() { return QCoro::waitFor(localCopies.getLocalRecordings()); }
  // Moves the clock and then runs the pending events, so that timers which came due, and the
  // channel answers they lead to, are handled before the test checks anything.
  void advance(std::chrono::milliseconds by) {
    time.clock.advance(by);
    testsupport::drainEvents();
  }

  // Members are built from top to bottom and destroyed in reverse, and many hold references to
  // earlier ones. The directory comes first so that it outlives the services with files in it;
  // keep a new member below what it uses.
  QTemporaryDir dir;
  librarytest::OwnPreferences prefs;
  sessiontest::VirtualTime time;
  sessiontest::LogCapture log;
  engine::BinaryMessenger messenger;
  // Answers the app's channel calls. Tests script it by method name: answers sets the reply, holds
  // keeps a reply back until release, and calls, count and arguments tell what was asked.
  recordingtest::FakeRecordingRunner runner{messenger};
  recordingtest::ScriptedPermissions permissions;
  app::ApiClient client;
  NoBrowser browser;
  app::AuthCallbackRelay relay;
  app::AuthService auth{client, browser, relay};
  app::TeamProvider teams{auth, *prefs.store};
  app::LibraryProvider library{*prefs.store, &client};
  // Must stand above macRecorder, whose upload function is made from it.
  ScriptedUploads uploads;
  // Both holders' recorder, as start-up shares one.
  app::LocalRecordingsService localCopies{*prefs.store, dir.filePath(QStringLiteral("Documents"))};
  app::MacRecorderService macRecorder{{&messenger.app(), app::UploadProvider::recorderUpload(uploads), nullptr, &localCopies}};
  app::SystemTrayService systemTray;  // both holders' tray
  QWidget window;
  std::vector<std::pair<QString, QJsonObject>> events;
  QStringList sounds;
  QList<QStringList> dialogs;
  QVariantMap dialogDetails;
  bool dialogAnswer = false;
};

// Runs the same recording twice, and only the stop answer differs: usedNativeUpload decides
// whether the app still has to upload. The HUD, the sounds, the toast and the event names must be
// alike in both cases; only the number of app uploads and upload_type change.
TEST_F(RecordingMode, ActivationStartAndStopReachTheRunnerInOrderForBothUploadOutcomes) {
  struct Case {
    const char* name;
    bool native;
    const char* uploadType;
  };
  const std::vector<Case> cases = {{"the runner uploaded", true, "native"}, {"the app uploaded", false, "app"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runner.calls.clear();
    events.clear();
    sounds.clear();
    uploads.calls.clear();
    MacRecordingProvider screen(MacRecordingMode::screenWithAudio, services());
    app::HotkeyService hotkeys(messenger.app());
    // The hot-key service also answers the window-control channel, which is how the HUD's stop
    // reaches the holder later on. The second entry is the audio holder, not needed here.
    hotkeys.initialize({&screen, nullptr, [this]() -> QWidget* { return &window; }, nullptr, &systemTray});
    // Lets the calls made by initialize reach the runner first; otherwise they could land after
    // the clear and spoil the exact sequence compared below.
    testsupport::drainEvents();
    runner.calls.clear();  // the hot-key monitoring start

    run(screen.activateRecordingMode());
    EXPECT_TRUE(screen.isHUDModeActive());
    EXPECT_TRUE(screen.isRecording());
    EXPECT_TRUE(systemTray.isScreenRecordingMode());
    EXPECT_EQ(screen.teamId(), QStringLiteral("team_a"));
    EXPECT_EQ(screen.folderId(), QStringLiteral("recents"));
    // The order matters: the HUD is up before the picker, and the recording starts only after the
    // picker has answered. The recording-active and tray-state messages follow the start, so they
    // never announce a recording that did not begin.
    EXPECT_EQ(runner.sequence(), (QStringList{"showScreenRecordingHUD", "selectScreenCaptureContent", "startMacRecording",
                                              "setRecordingActive", "updateScreenRecordingState"}));
    const QVariantMap start = runner.arguments["startMacRecording"].toMap();
    EXPECT_EQ(start["teamId"].toString(), QStringLiteral("team_a"));
    // The HUD and the runner must be given the same start time, or the time shown would drift from
    // the time recorded.
    EXPECT_EQ(start["recordingStartTimeMs"].toLongLong(),
              runner.arguments["showScreenRecordingHUD"].toMap()["recordingStartTimeMs"].toLongLong());

    // Gives the recording a known length: 95 virtual seconds must show up in the holder's duration
    // and again as duration_seconds in the stop event.
    advance(std::chrono::seconds(95));
    EXPECT_EQ(screen.recordingDuration(), std::chrono::seconds(95));

    const QString file = recordingFile(QStringLiteral("rec_%1.mp4").arg(c.native));
    // A file id comes only with a native upload; in the other case the key is present with a null
    // value, and the app uploads the named file itself.
    runner.answers["stopMacRecording"] = MethodResponse::success(
        QVariantMap{{"filePath", file}, {"usedNativeUpload", c.native}, {"nativeUploadFileId", c.native ? QVariant("file_1") : QVariant()}});
    runner.calls.clear();
    // The HUD's stop button, through the app's window-control handler.
    const auto answer = testsupport::callChannel(messenger.runner(), QString::fromLatin1(engine::channels::kWindowControl),
                                                 QStringLiteral("stopScreenRecording"));
    ASSERT_TRUE(answer && answer->isSuccess());
    // The HUD changes to upload progress before the runner is asked to stop, so the user sees a
    // reaction at once. It is hidden last, when the stop has been dealt with.
    EXPECT_EQ(runner.sequence(), (QStringList{"showScreenRecordingUploadProgress", "stopMacRecording",
                                              "setRecordingActive", "hideScreenRecordingHUD"}));
    EXPECT_FALSE(screen.isRecording());
    EXPECT_FALSE(screen.isHUDModeActive());
    EXPECT_FALSE(screen.isStopping());
    EXPECT_FALSE(systemTray.isScreenRecordingMode());
    EXPECT_EQ(sounds, (QStringList{"start", "stop"}));
    EXPECT_TRUE(toasts().contains(QStringLiteral("Screen Recording uploaded successfully"))) << qPrintable(toasts().join(" | "));
    EXPECT_EQ(uploads.calls.size(), c.native ? 0 : 1);
    // Compares the complete list, so a doubled or additional event fails as well. The uploaded
    // event is due whoever made the upload.
    EXPECT_EQ(eventNames(), (QStringList{"screen_recording_started", "screen_recording_stopped", "screen_recording_uploaded"}));
    ASSERT_TRUE(event("screen_recording_stopped"));
    EXPECT_EQ((*event("screen_recording_stopped"))["source"].toString(), QStringLiteral("hud"));
    EXPECT_EQ((*event("screen_recording_stopped"))["duration_seconds"].toInteger(), 95);
    EXPECT_EQ((*event("screen_recording_uploaded"))["upload_type"].toString(), QString::fromLatin1(c.uploadType));
  }
}

// Holds the runner's stop answer so that the second stop surely arrives while the first is under
// way. The second must neither send another stopMacRecording nor disturb the end of the first.
TEST_F(RecordingMode, AStopFromTheHUDAndTheTrayTogetherRunsOnce) {
  MacRecordingProvider screen(MacRecordingMode::screenWithAudio, services());
  MacRecordingProvider audio(MacRecordingMode::audioOnly, services());
  app::SystemTrayService::Callbacks tray;
  app::RecordingStarter::installTrayCallbacks(tray, screen, audio);
  run(screen.activateRecordingMode());
  ASSERT_TRUE(screen.isRecording());

  // Naming the key is enough: the subscript adds an entry to holds, and the answer to this method
  // then stays back until release is called.
  runner.holds["stopMacRecording"];
  // Not awaited here, since its answer is held and waiting for it would block. The task is kept
  // and awaited after the release.
  auto fromHUD = screen.stopRecording(&window);
  testsupport::drainEvents();
  tray.onStopScreenRecording();
  testsupport::drainEvents();
  EXPECT_TRUE(screen.isStopping());
  runner.release(QStringLiteral("stopMacRecording"));
  QCoro::waitFor(std::move(fromHUD));
  // The tray callback returns no task to await, so the end of the mode is waited for through the
  // holder's state.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !screen.isHUDModeActive(); }));
  EXPECT_EQ(runner.count(QStringLiteral("stopMacRecording")), 1);
  EXPECT_FALSE(screen.isRecording());
  EXPECT_FALSE(systemTray.isScreenRecordingMode());
}

TEST_F(RecordingMode, ACancelledPickerLeavesHUDModeAndTrayOnWithNothingRecording) {
  // A success without a value is how the runner reports a cancelled picker. It is not an error, so
  // the mode stays on and the user can still close or stop it.
  runner.answers["selectScreenCaptureContent"] = MethodResponse::success();
  MacRecordingProvider screen(MacRecordingMode::screenWithAudio, services());
  run(screen.activateRecordingMode());
  EXPECT_TRUE(screen.isHUDModeActive());
  EXPECT_TRUE(systemTray.isScreenRecordingMode());
  EXPECT_FALSE(screen.isRecording());
  EXPECT_FALSE(screen.isStarting());
  EXPECT_EQ(runner.count(QStringLiteral("startMacRecording")), 0);
  EXPECT_TRUE(log.has(QStringLiteral("Screen content selection cancelled by user")));

  // The HUD's close ends the mode.
  run(screen.handleHUDClose());
  EXPECT_FALSE(screen.isHUDModeActive());
  EXPECT_FALSE(systemTray.isScreenRecordingMode());
  EXPECT_EQ(runner.count(QStringLiteral("hideScreenRecordingHUD")), 1);

  // The audio mode never asks for screen content.
  runner.calls.clear();
  MacRecordingProvider audio(MacRecordingMode::audioOnly, services());
  run(audio.activateRecordingMode());
  EXPECT_TRUE(audio.isRecording());
  EXPECT_EQ(runner.count(QStringLiteral("selectScreenCaptureContent")), 0);
  EXPECT_EQ(runner.count(QStringLiteral("showAudioRecordingHUD")), 1);
  EXPECT_TRUE(systemTray.isAudioRecordingMode());
}

// Each row gives the state before, what a request would grant, and the calls and dialogs expected
// from it. Requests go out for missing permissions only, microphone first, and the dialog appears
// only if something is still missing after them.
TEST_F(RecordingMode, ThePermissionGateRequestsOnlyWhatIsMissingOneAtATime) {
  struct Case {
    const char* name;
    bool microphone, screen;
    // These count only when the matching permission is missing: the "both granted" row has false
    // in both and still activates, since nothing is requested.
    bool grantMicrophone, grantScreen;
    bool dialogAnswer;
    QStringList calls;
    QList<QStringList> dialogs;
    bool activated;
  };
  const std::vector<Case> cases = {
      {"both granted", true, true, false, false, false, {"checkPermissions"}, {}, true},
      {"microphone missing, granted on request", false, true, true, false, false,
       {"checkPermissions", "requestMicrophonePermission"}, {}, true},
      {"screen missing and refused", true, false, false, false, false,
       {"checkPermissions", "requestScreenCapturePermission"}, {{"", "screen"}}, false},
      {"both missing and refused", false, false, false, false, false,
       {"checkPermissions", "requestMicrophonePermission", "requestScreenCapturePermission"}, {{"microphone", "screen"}}, false},
      {"screen granted in the dialog", true, false, false, false, true,
       {"checkPermissions", "requestScreenCapturePermission"}, {{"", "screen"}}, true},
  };
  // Both modes run the same table with the same expectations, so the audio mode too needs the
  // screen permission before it activates.
  for (const MacRecordingMode mode : {MacRecordingMode::screenWithAudio, MacRecordingMode::audioOnly}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (mode == MacRecordingMode::audioOnly ? " (audio only)" : " (screen)"));
      permissions.calls.clear();
      permissions.microphone = c.microphone;
      permissions.screen = c.screen;
      permissions.grantMicrophoneOnRequest = c.grantMicrophone;
      permissions.grantScreenOnRequest = c.grantScreen;
      permissions.details = {{"screenCapture", "Screen capture is not available in a Wayland session."}};
      // A true answer from the dialog lets the activation go on even though the request before it
      // was refused, as in the last row.
      dialogAnswer = c.dialogAnswer;
      dialogs.clear();
      dialogDetails.clear();
      MacRecordingProvider holder(mode, services());
      run(holder.activateRecordingMode());
      EXPECT_EQ(permissions.calls, c.calls);
      EXPECT_EQ(dialogs, c.dialogs);
      // Checked only where a dialog is due; without one, dialogDetails stays empty from the clear
      // above while the permissions do have details.
      if (!c.dialogs.isEmpty()) EXPECT_EQ(dialogDetails, permissions.details) << "the dialog hears what is missing";
      EXPECT_EQ(holder.isHUDModeActive(), c.activated);
      EXPECT_EQ(holder.isRecording(), c.activated);
      // The tray and the recorder are shared by all rows, so an active mode is ended here before
      // its holder goes out of scope and the next row begins.
      if (holder.isHUDModeActive()) run(holder.deactivateRecordingMode());
    }
  }
}

// Mend: a recording that has no team to go to is kept on this machine.
TEST_F(RecordingMode, ARecordingStoppedWithoutATeamIsKeptAsALocalCopyAndTheUserIsToldWhere) {
  struct Case {
    const char* name;
    bool copyPossible;  // else the documents folder cannot be made: the recording stays where the runner left it
  };
  int n = 0;
  for (const Case& c : {Case{"copy saved", true}, Case{"copy impossible", false}}) {
    SCOPED_TRACE(c.name);
    const qsizetype before = copies().size();
    // A recorder whose documents folder cannot be made, over the same list.
    const QString blocked = c.copyPossible ? dir.path() : recordingFile(QStringLiteral("not_a_folder"));
    app::LocalRecordingsService blockedCopies{*prefs.store, blocked + QStringLiteral("/Documents")};
    app::MacRecorderService blockedRecorder{
        {&messenger.app(), app::UploadProvider::recorderUpload(uploads), nullptr, &blockedCopies}};
    app::AuthService otherAuth{client, browser, relay};
    // No teams are ever set on this provider, so the holder finds none to send the recording to,
    // while the fixture's own teams stay as they were.
    app::TeamProvider noTeams{otherAuth, *prefs.store};
    MacRecordingProvider::Services s = services();
    s.teams = &noTeams;
    if (!c.copyPossible) s.recorder = &blockedRecorder;
    MacRecordingProvider audio(MacRecordingMode::audioOnly, s);
    run(audio.activateRecordingMode());
    ASSERT_TRUE(audio.isRecording());
    // Without a team the key is left out of the arguments altogether, not sent as an empty string.
    EXPECT_FALSE(runner.arguments["startMacRecording"].toMap().contains("teamId"));

    const QString file = recordingFile(QStringLiteral("meeting_recording_%1.m4a").arg(++n));
    runner.answers["stopMacRecording"] = MethodResponse::success(QVariantMap{{"filePath", file}, {"usedNativeUpload", false}});
    run(audio.stopRecording(&window));
    EXPECT_FALSE(audio.isRecording());
    // The runner's calls are not cleared between the two cases, so the total must equal n: one
    // stop for each recording so far.
    EXPECT_EQ(runner.count(QStringLiteral("stopMacRecording")), n);
    EXPECT_TRUE(uploads.calls.isEmpty());
    const QList<app::LocalRecording> kept = copies();
    // Measured against the count before the stop because both cases share one stored list. The
    // blocked recorder must add no entry, since an entry without its file would be useless.
    ASSERT_EQ(kept.size(), before + (c.copyPossible ? 1 : 0));
    // Never lost: the copy, or else the runner's file, is the recording and the toast names it.
    const QString where = c.copyPossible ? kept.last().filePath : file;
    EXPECT_TRUE(QFile::exists(where));
    EXPECT_EQ(QFile::exists(file), !c.copyPossible) << "with its copy kept the temporary file went";
    const QString expected = QStringLiteral("Audio Only saved but not uploaded (no team selected). Saved to ") + where;
    EXPECT_TRUE(toasts().contains(expected)) << qPrintable(toasts().join(" | "));
  }
}

// Mend: each start sends the recording to the team selected at that start.
TEST_F(RecordingMode, EachStartTakesTheTeamAndFolderSelectedAtThatMoment) {
  // One holder serves both rounds on purpose. A team read once at construction would pass the
  // first round and fail the second.
  MacRecordingProvider screen(MacRecordingMode::screenWithAudio, services());
  QStringList teamsUsed;
  for (const char* team : {"team_a", "team_b"}) {
    run(teams.setSelectedTeamspace(QString::fromLatin1(team)));
    // Says nothing of a native upload, so the app uploads both files and the second call in
    // uploads shows the team that was used.
    runner.answers["stopMacRecording"] =
        MethodResponse::success(QVariantMap{{"filePath", recordingFile(QStringLiteral("%1.mp4").arg(team))}});
    run(screen.activateRecordingMode());
    teamsUsed << runner.arguments["startMacRecording"].toMap()["teamId"].toString();
    run(screen.stopRecording(&window));
  }
  EXPECT_EQ(teamsUsed, (QStringList{"team_a", "team_b"}));
  ASSERT_EQ(uploads.calls.size(), 2);
  EXPECT_EQ(uploads.calls[1][1], QStringLiteral("team_b"));
}

TEST_F(RecordingMode, TheWindowControlHandlerServesTheHUDCloseAndTheDockClick) {
  MacRecordingProvider screen(MacRecordingMode::screenWithAudio, services());
  MacRecordingProvider audio(MacRecordingMode::audioOnly, services());
  app::HotkeyService hotkeys(messenger.app());
  hotkeys.initialize({&screen, &audio, {}, nullptr, &systemTray});
  // Sends a method the way the runner would, over the window-control channel, and hands back the
  // answer of the app's handler.
  const auto send = [this](const char* method) {
    return testsupport::callChannel(messenger.runner(), QString::fromLatin1(engine::channels::kWindowControl),
                                    QString::fromLatin1(method));
  };
  run(audio.activateRecordingMode());
  ASSERT_TRUE(audio.isRecording());
  // Closing the HUD during a recording is a stop, not just a hidden window: the runner must get
  // one stopMacRecording and the mode must end.
  auto closed = send("onAudioRecordingHUDClosed");
  ASSERT_TRUE(closed && closed->isSuccess());
  EXPECT_FALSE(audio.isRecording());
  EXPECT_FALSE(audio.isHUDModeActive());
  EXPECT_EQ(runner.count(QStringLiteral("stopMacRecording")), 1);

  // The window is marked hidden first, so that the visible state checked below can only come from
  // the dock click.
  systemTray.updateWindowVisibility(false);
  auto dock = send("onDockIconClicked");
  ASSERT_TRUE(dock && dock->isSuccess());
  EXPECT_TRUE(systemTray.isWindowVisible());

  // A method the handler does not know is logged and still answered with success, so the runner
  // gets no error for it.
  auto unknown = send("onSomethingElse");
  ASSERT_TRUE(unknown && unknown->isSuccess());
  EXPECT_TRUE(log.has(QStringLiteral("Unknown method call: onSomethingElse")));
}

// When the runner makes no upload of its own (no team at start, or its
// upload init failed), the row follows what the stop did with the recording.
TEST_F(RecordingMode, ARecordingTheRunnerDidNotUploadEndsAsAFileOrAsFailedWithItsCopy) {
  struct Case {
    const char* name;
    bool withTeam;
    bool appUploadAccepted;
    bool endsAsFile;
    QString error;
    bool temporaryGoes;  // the recording in the temporary folder is no longer needed
    bool runnerPartsFailed = false;  // its upload broke off: the stop answers UPLOAD_FAILED with its file
  };
  const std::vector<Case> cases = {
      {"the app's upload succeeds", true, true, true, {}, true},
      {"the app's upload fails", true, false, false, QStringLiteral("Upload failed"), false},
      {"no team to upload to", false, true, false, QStringLiteral("Not uploaded: no team selected"), true},
      {"the runner's upload in parts failed", true, true, false, QStringLiteral("Upload failed"), false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::AuthService otherAuth{client, browser, relay};
    app::TeamProvider noTeams{otherAuth, *prefs.store};
    MacRecordingProvider::Services s = services();
    if (!c.withTeam) s.teams = &noTeams;
    uploads.accept = c.appUploadAccepted;
    // Passes recording events on to the library's pending items. It is linked to the holder as
    // well, which lets the outcome of the stop reach the row the runner announced.
    app::RecordingEntryEvents entries(messenger.app());
    entries.setLibraryProvider(&library.pendingItemStore());
    MacRecordingProvider audio(MacRecordingMode::audioOnly, s);
    audio.setEntryEvents(&entries);
    run(audio.activateRecordingMode());
    ASSERT_TRUE(audio.isRecording());
    const QString id = QStringLiteral("pending_%1").arg(++n);
    // Plays the runner's message that a recording began, which creates the row. Without a team the
    // teamId is sent empty, and the row must appear all the same.
    entries.handleRecordingEntryUpdate(QVariantMap{{"event", "started"},
                                                   {"fileId", id},
                                                   {"fileName", "Recording"},
                                                   {"teamId", c.withTeam ? "team_a" : ""},
                                                   {"folderId", "recents"}});
    advance(std::chrono::seconds(31));
    ASSERT_TRUE(library.getPendingItem(id));
    EXPECT_EQ(library.getPendingItem(id)->state, app::PendingItemState::active) << "still recording: not failed";

    const QString file = recordingFile(QStringLiteral("meeting_recording_n%1.m4a").arg(n));
    // The failed upload in parts comes as an error, yet its details still name the recorded file
    // under localBackupPath. The stop must take the file from there, or the recording would be
    // lost to the user.
    runner.answers["stopMacRecording"] =
        c.runnerPartsFailed
            ? MethodResponse::error("UPLOAD_FAILED", QStringLiteral("No active upload session"), QVariantMap{{"localBackupPath", file}})
            : MethodResponse::success(QVariantMap{{"filePath", file}, {"usedNativeUpload", false}});
    auto stopping = audio.stopRecording(&window);
    // Nothing else moves the virtual clock here, so awaiting the stop directly could wait forever
    // on a timer inside it. Each turn moves time on by five seconds until the holder has finished.
    ASSERT_TRUE(testsupport::waitUntil([&] {
      advance(std::chrono::seconds(5));
      return !audio.isStopping();
    }));
    QCoro::waitFor(std::move(stopping));

    EXPECT_FALSE(audio.isRecording());
    EXPECT_FALSE(audio.isHUDModeActive()) << "the window leaves recording mode";
    if (c.temporaryGoes) EXPECT_FALSE(QFile::exists(file)) << "uploaded, or its copy kept: the temporary file went";
    const std::optional<app::PendingItem> after = library.getPendingItem(id);
    if (c.endsAsFile) {
      EXPECT_FALSE(after) << "the row gave way to the uploaded file";
      continue;
    }
    ASSERT_TRUE(after);
    EXPECT_EQ(after->state, app::PendingItemState::failed);
    EXPECT_EQ(after->errorMessage, c.error);
    ASSERT_TRUE(after->localBackupPath);
    EXPECT_TRUE(QFile::exists(*after->localBackupPath)) << "Retry has the local copy";
    // The runner's file lies in dir itself and the copies in dir's Documents folder, so the prefix
    // tells them apart even when both files exist.
    EXPECT_TRUE(after->localBackupPath->startsWith(localCopies.folderPath()))
        << "the copy kept on this machine, not the temporary recording: " << after->localBackupPath->toStdString();
    // The next case starts without this failed row; a row that gave way to its file needs no
    // removal and left the loop above.
    library.removePendingItem(id);
  }
}

// The two cases leave the mode differently: a refused start ends it without help, while a
// cancelled picker keeps it on until Stop is pressed. Neither may send stopMacRecording, as the
// runner has nothing to stop.
TEST_F(RecordingMode, NothingRecordingAfterARefusedOrCancelledStartLeavesRecordingMode) {
  struct Case {
    const char* name;
    std::map<QString, MethodResponse> answers;
    bool pressStop;  // the window's Stop
    QString toast;
  };
  const std::vector<Case> cases = {
      {"a refused start",
       {{"startMacRecording", MethodResponse::error("RECORDING_ERROR", QStringLiteral("no display"))}}, false,
       QStringLiteral("Failed to start Screen Recording: RECORDING_ERROR: no display")},
      {"a cancelled picker, then Stop", {{"selectScreenCaptureContent", MethodResponse::success()}}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the whole map, so the refused start scripted for the first case does not carry over
    // into the second.
    runner.answers = c.answers;
    runner.calls.clear();
    MacRecordingProvider screen(MacRecordingMode::screenWithAudio, services());
    run(screen.activateRecordingMode());
    EXPECT_FALSE(screen.isRecording());
    if (c.pressStop) {
      EXPECT_TRUE(screen.isHUDModeActive());
      run(screen.stopRecording(&window));
    }
    EXPECT_FALSE(screen.isHUDModeActive());
    EXPECT_FALSE(screen.isStarting());
    EXPECT_FALSE(systemTray.isScreenRecordingMode());
    // Exactly one: the HUD was shown before the failure and has to go, but not twice.
    EXPECT_EQ(runner.count(QStringLiteral("hideScreenRecordingHUD")), 1);
    EXPECT_EQ(runner.count(QStringLiteral("stopMacRecording")), 0);
    if (!c.toast.isEmpty()) EXPECT_TRUE(toasts().contains(c.toast)) << qPrintable(toasts().join(" | "));
  }
}

// Keeps the audio start waiting at its consent question, before any recording exists. Even then
// the other mode must be turned away, or both could go on to record at once.
TEST_F(RecordingMode, AModeWaitingForItsConsentCountsAsBusy) {
  QPromise<bool> consent;
  consent.start();
  const QFuture<bool> answer = consent.future();
  MacRecordingProvider::Services s = services();
  // After the wait the coroutine reads answer from the lambda object itself, so that object must
  // outlive the wait. Both s and audio live to the end of the test.
  s.askConsent = [answer](QWidget*) -> QCoro::Task<bool> {
    co_await answer;
    co_return answer.result();
  };
  MacRecordingProvider audio(MacRecordingMode::audioOnly, s);
  MacRecordingProvider screen(MacRecordingMode::screenWithAudio, services());
  auto audioStart = app::RecordingStarter::start(audio, screen);
  testsupport::drainEvents();
  EXPECT_TRUE(app::RecordingStarter::isBusy(audio));
  EXPECT_EQ(run(app::RecordingStarter::start(screen, audio)), app::RecordingStarter::Outcome::otherKindBusy);
  EXPECT_FALSE(screen.isHUDModeActive());
  EXPECT_EQ(runner.count(QStringLiteral("startMacRecording")), 0);

  // The result goes in before finish, because finishing is what resumes the waiting coroutine, and
  // it reads the result straight away.
  consent.addResult(true);
  consent.finish();
  EXPECT_EQ(QCoro::waitFor(std::move(audioStart)), app::RecordingStarter::Outcome::started);
  EXPECT_TRUE(audio.isRecording());
  EXPECT_EQ(runner.count(QStringLiteral("startMacRecording")), 1);
  EXPECT_EQ(runner.arguments["startMacRecording"].toMap()["config"].toMap()["recordingMode"].toString(),
            QStringLiteral("audio_only"));
}

// The tick asks the runner for its status, and a slow answer must not let requests pile up. The
// duration shown does not depend on that answer.
TEST_F(RecordingMode, TheTickWaitsForTheLastStatusAnswer) {
  MacRecordingProvider audio(MacRecordingMode::audioOnly, services());
  run(audio.activateRecordingMode());
  ASSERT_TRUE(audio.isRecording());
  const int before = runner.count(QStringLiteral("getMacRecordingStatus"));
  runner.holds["getMacRecordingStatus"];
  // Five ticks pass with the first request unanswered, so the count rises by one and not by five.
  // After the release the sixth tick may ask again, which makes two, and the duration stands at 5
  // + 1 = 6 seconds.
  for (int i = 0; i < 5; ++i) advance(std::chrono::seconds(1));
  EXPECT_EQ(runner.count(QStringLiteral("getMacRecordingStatus")), before + 1) << "one request out at a time";
  runner.release(QStringLiteral("getMacRecordingStatus"));
  // The released answer has to arrive before the next tick; otherwise that tick would still see a
  // request under way and skip its own.
  testsupport::drainEvents();
  advance(std::chrono::seconds(1));
  EXPECT_EQ(runner.count(QStringLiteral("getMacRecordingStatus")), before + 2);
  EXPECT_EQ(audio.recordingDuration(), std::chrono::seconds(6)) << "the clock still moves every second";
}

}  // namespace
