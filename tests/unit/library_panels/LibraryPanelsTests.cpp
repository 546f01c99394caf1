// The three panels of the desktop layout: their decisions as plain methods,
// and a user's clicks on the real widgets.
#include "LibraryTestKit.h"

#include "engine/ChannelNames.h"
#include "engine/MethodChannel.h"
#include "features/dictation/DictationProvider.h"
#include "features/dictation/HotkeyService.h"
#include "features/library/LibraryMetrics.h"
#include "features/library/LibraryProvider.h"
#include "services/Preferences.h"
#include "features/library/desktop/DesktopRecordingActionButton.h"
#include "features/library/desktop/DesktopRecordingActions.h"
#include "features/library/desktop/DesktopSelectionActionButton.h"
#include "features/library/desktop/DesktopSelectionActions.h"
#include "features/library/desktop/DesktopUserProfile.h"
#include "RecordingFakes.h"
#include "features/recording/MacRecordingProvider.h"
#include "services/MacRecorderService.h"
#include "features/settings/SettingsProvider.h"
#include "features/team/TeamProvider.h"
#include "services/ApiClient.h"
#include "services/AppException.h"
#include "services/AuthCallbackRelay.h"
#include "services/AuthService.h"
#include "services/UrlLauncher.h"
#include "widgets/IconButton.h"
#include "widgets/ThemeController.h"

#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using app::DesktopRecordingActions;
using app::DesktopSelectionActions;
using librarytest::run;

// Opens nothing and reports failure, which lets the fixture build a real AuthService without a
// browser starting.
class NoBrowser : public app::UrlLauncher {
 public:
  bool openUrl(const QUrl&) override { return false; }
};

// A recorder whose stop raises, as a runner failure would make it.
class FailingStop : public app::MacRecordingProvider {
 public:
  using MacRecordingProvider::MacRecordingProvider;
  // The co_return after the throw is never reached, but it makes this function a coroutine. The
  // exception is therefore kept in the task and raised where the caller awaits it, not at the call
  // itself.
  QCoro::Task<> stopRecording(QWidget*) override {
    // Starts from the current flags, so the recording and HUD flags a test has set stay as they
    // were. Post-processing is switched on before the throw, which leaves the panel a flag to
    // clean up.
    Flags f = flags();
    f.isPostProcessing = true;
    setFlags(f);
    throw app::AppException(QStringLiteral("recorder gone"));
    co_return;
  }
};

// The theme controller is one instance for the whole process, so the light theme is put back after
// the dark picture; tests that run later start from it.
void bothThemes(const std::function<void(const QString&)>& shoot) {
  auto& theme = app::ThemeController::instance();
  theme.setBrightness(app::Theme::Brightness::light, false);
  shoot(QStringLiteral("light"));
  theme.setBrightness(app::Theme::Brightness::dark, false);
  shoot(QStringLiteral("dark"));
  theme.setBrightness(app::Theme::Brightness::light, false);
}

void shot(QWidget* w, const QString& name) {
  // The test host stands for the sidebar: the theme's window ground.
  w->setAutoFillBackground(true);
  QPalette p = app::ThemeController::instance().palette();
  p.setColor(QPalette::Window, app::ThemeController::current().colors.windowBackground);
  w->setPalette(p);
  // Pending layout and paint work has to run before the grab, or the picture would show the widget
  // as it was before the last change. The pictures are not compared with anything.
  QCoreApplication::processEvents();
  w->grab().save(QStringLiteral("/tmp/shots/h3/") + name + QStringLiteral(".png"));
}

// Real providers over fake ends: the runner, the permissions, the microphone and the sounds are
// replaced, and what lies between is the app's own code. The order of the members matters, since
// many take a reference or an address of an earlier one. Members are built from top to bottom and
// destroyed in reverse, so a provider goes before the things it points to. Move a member only
// after checking who uses it.
class LibraryPanels : public ::testing::Test {
 protected:
  recordingtest::SilentRecordingSounds silentSounds;
  static void SetUpTestSuite() {
    // Set once for the suite, to a loopback address, so a request made by the client does not
    // leave the machine.
    sessiontest::initializeConfig(QStringLiteral("http://127.0.0.1:%1/v2").arg(sessiontest::closedLoopbackPort()));
  }
  void SetUp() override {
    const engine::MethodChannel channel(messenger.runner(), QString::fromLatin1(engine::channels::kWindowControl));
    // The handler stays registered after the local channel object is gone, and answers calls
    // throughout the test. It is installed when the members already exist, so it can read hotkeyId
    // and write runnerCalls although both are declared late in the class.
    channel.setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
      // Noted before the answer is chosen, so calls that get notImplemented are listed too. The
      // wait for showDictationHUD depends on this.
      runnerCalls << call.method;
      if (call.method == QLatin1String("getDictationHotkey")) {
        result.success(hotkeyId);
      } else if (call.method == QLatin1String("showHotkeySettings")) {
        result.success();
      } else {
        result.notImplemented();
      }
    });
    // The record carries two ids. The upload test expects team_demo, so it is teamId and not _id
    // that reaches the uploader.
    teams.setTeams({app::TeamFromAPI::fromJson(QJsonObject{
        {"_id", "id_t"}, {"teamId", "team_demo"}, {"name", "Demo"}, {"createdAt", "2024-01-08T09:12:44Z"}})});
  }

  // The screen provider is a parameter so that a test can pass one that fails; the rest comes from
  // the fixture. Both actions capture the fixture, so the panel must not outlive it. The tests
  // hold the panel in a local pointer, which goes before the fixture does.
  std::unique_ptr<DesktopRecordingActions> recordingPanel(app::MacRecordingProvider& screenProvider) {
    DesktopRecordingActions::Actions actions;
    // Reads picked at the time of the call, so a test can change the answer after the panel is
    // built. An empty value is a cancelled picker.
    actions.pickFile = [this](QWidget*) { return picked; };
    // The strings are taken by value, so the coroutine frame owns its copies. The arguments are
    // kept in the order path, team, folder, name, which the upload test compares by index.
    actions.uploadFile = [this](QString path, QString team, QString folder, QString name) -> QCoro::Task<bool> {
      uploads << QStringList{path, team, folder, name};
      co_return true;
    };
    return std::make_unique<DesktopRecordingActions>(
        DesktopRecordingActions::Providers{screenProvider, audio, dictation, nullptr, teams, library, hotkeys},
        std::move(actions));
  }

  librarytest::OwnPreferences prefs;
  sessiontest::VirtualTime time;
  sessiontest::LogCapture log;
  engine::BinaryMessenger messenger;
  app::ApiClient client;
  NoBrowser browser;
  app::AuthCallbackRelay relay;
  app::AuthService auth{client, browser, relay};
  app::TeamProvider teams{auth, *prefs.store};
  app::LibraryProvider library{*prefs.store, &client};
  app::SettingsProvider settings{{.rest = client}};
  // The holders ask for the consent themselves; the recorder is a fake runner.
  app::MacRecordingProvider::Services recordingServices() {
    // Called while screen and audio are being initialized, so what it points to (permissions,
    // teams, library, macRecorder) has to be declared above them. The consent lambda captures this
    // and reads consent when it is asked, which lets a test turn the answer round later.
    app::MacRecordingProvider::Services s = recordingtest::recordingServices(
        &messenger.app(), &permissions, &teams, &library, [this](QWidget*) -> QCoro::Task<bool> {
          ++consentAsked;
          co_return consent;
        });
    s.recorder = &macRecorder;
    return s;
  }
  recordingtest::FakeRecordingRunner recorder{messenger, false};
  app::MacRecorderService macRecorder{{&messenger.app(), nullptr, nullptr}};
  recordingtest::ScriptedPermissions permissions;
  app::MacRecordingProvider screen{app::MacRecordingMode::screenWithAudio, recordingServices()};
  app::MacRecordingProvider audio{app::MacRecordingMode::audioOnly, recordingServices()};
  recordingtest::ScriptedDictationRecorder microphone;
  app::DictationProvider dictation{recordingtest::dictationServices(&messenger.app(), &permissions, &microphone)};
  app::HotkeyService hotkeys{messenger.app()};
  QString hotkeyId = QStringLiteral("rightOption");
  QStringList runnerCalls;
  bool consent = true;
  int consentAsked = 0;
  std::optional<QString> picked;
  QList<QStringList> uploads;
};

TEST(RecordingActionsDecision, StatusCardRowsFollowTheFirstMatchingCondition) {
  using In = DesktopRecordingActions::Inputs;
  struct Case {
    const char* name;
    In in;
    bool card;
    QString text;
    std::optional<QString> clock;
    bool stop;
    std::optional<QString> badge;
  };
  // Applies an edit to default inputs, so a row names just the flags that differ from idle.
  auto make = [](auto edit) {
    In in;
    edit(in);
    return in;
  };
  // The order of precedence is busy, then recording, then dictation processing, then dictation
  // listening. The rows with two flags set prove it: audio post-processing hides a running screen
  // mode, and a starting recording hides an active dictation. Dictation during a recording becomes
  // a badge and does not replace the recording row. The clock counts minutes without hours: 7507 s
  // is 125 * 60 + 7, so 125:07.
  const std::vector<Case> cases = {
      {"idle", In{}, false, "", std::nullopt, false, std::nullopt},
      {"post-processing wins over the running mode", make([](In& i) { i.screenModeActive = true; i.audioPostProcessing = true; }),
       true, "Uploading...", std::nullopt, false, std::nullopt},
      {"starting", make([](In& i) { i.audioStarting = true; }), true, "Processing...", std::nullopt, false, std::nullopt},
      {"screen recording", make([](In& i) { i.screenModeActive = true; i.screenSeconds = 187; }), true,
       "Recording in progress", "03:07", true, std::nullopt},
      {"audio recording of 2 h 5 min 7 s", make([](In& i) { i.audioModeActive = true; i.audioSeconds = 7507; }), true,
       "Recording in progress", "125:07", true, std::nullopt},
      {"recording with dictation listening", make([](In& i) { i.screenModeActive = true; i.dictationActive = true; }),
       true, "Recording in progress", "00:00", true, "Dictating"},
      {"recording with dictation processing",
       make([](In& i) { i.audioModeActive = true; i.dictationProcessing = true; }), true, "Recording in progress",
       "00:00", true, "Processing"},
      {"dictation processing", make([](In& i) { i.dictationActive = true; i.dictationProcessing = true; }), true,
       "Processing...", std::nullopt, false, std::nullopt},
      {"dictation listening", make([](In& i) { i.dictationActive = true; i.dictationSeconds = 42; }), true,
       "Listening", "00:42", true, std::nullopt},
      {"busy with dictation on still shows the busy row",
       make([](In& i) { i.screenStarting = true; i.dictationActive = true; }), true, "Processing...", std::nullopt,
       false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto v = DesktopRecordingActions::decide(c.in);
    EXPECT_EQ(v.showsStatusCard, c.card);
    // Without a card the remaining fields have no meaning, and the idle row's values for them are
    // not compared.
    if (!c.card) continue;
    EXPECT_EQ(v.statusText, c.text);
    EXPECT_EQ(v.clock, c.clock);
    EXPECT_EQ(v.showsStop, c.stop);
    EXPECT_EQ(v.dictationBadge, c.badge);
  }
}

TEST(RecordingActionsDecision, EachRecordingKindDisablesTheOther) {
  struct Case {
    const char* name;
    DesktopRecordingActions::Inputs in;
    bool audioDisabled, screenDisabled;
  };
  // The two rows use different kinds of flag: the screen mode being active is enough to disable
  // audio, and a running audio recording disables the screen button. In both rows the button of
  // the running kind itself stays enabled.
  DesktopRecordingActions::Inputs screenMode, audioRunning;
  screenMode.screenModeActive = true;
  audioRunning.audioRecording = true;
  const std::vector<Case> cases = {{"idle", {}, false, false},
                                   {"screen mode", screenMode, true, false},
                                   {"audio running", audioRunning, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto v = DesktopRecordingActions::decide(c.in);
    EXPECT_EQ(v.audioDisabled, c.audioDisabled);
    EXPECT_EQ(v.screenDisabled, c.screenDisabled);
  }
  // Neither half is enough alone: a chip without a name is refused, and so is a name when the
  // second argument is false.
  EXPECT_FALSE(DesktopRecordingActions::showsHotkeyChip(QString(), true));
  EXPECT_FALSE(DesktopRecordingActions::showsHotkeyChip(QStringLiteral("Fn"), false));
}

TEST(RecordingActionButton, ALongHotkeyNameWidensTheButtonInsteadOfCuttingTheLabel) {
  using M = app::LibraryMetrics::RecordingActionButton;
  const QFontMetrics labelMetrics(app::Theme::font(M::labelSize, QFont::Medium));
  for (const QString hotkey : {QString(), QStringLiteral("⌥ Right"), QStringLiteral("Right Ctrl"),
                               QStringLiteral("Left Shift + Right Ctrl")}) {
    SCOPED_TRACE(hotkey.toStdString());
    app::DesktopRecordingActionButton button(app::Glyph::audio, QStringLiteral("New Dictation"), [] {});
    button.setHotkey(hotkey);
    // No layout sizes this lone button, so the test gives it the width it asks for before
    // measuring the chip and the label.
    button.setFixedWidth(button.fullWidth());
    EXPECT_GE(button.width(), M::width);
    // From the left the button holds padding, glyph, gap, label. With a chip the label ends one
    // gap before it; without one it may run up to the right padding.
    const int labelRoom = (hotkey.isEmpty() ? button.width() - M::paddingX : button.chipRect().left() - M::gap) -
                          (M::paddingX + M::glyph + M::gap);
    EXPECT_GE(labelRoom, labelMetrics.horizontalAdvance(QStringLiteral("New Dictation")));
    // As the paint elides it: a fractional advance must not cost the last letters.
    EXPECT_EQ(labelMetrics.elidedText(QStringLiteral("New Dictation"), Qt::ElideRight, labelRoom), QStringLiteral("New Dictation"));
  }
}

TEST_F(LibraryPanels, RecordingActionsStartStopAndTheHotkeyChip) {
  auto panel = recordingPanel(screen);
  panel->resize(760, 560);
  panel->show();
  auto* audioButton = panel->findChild<app::DesktopRecordingActionButton*>("newAudioRecordingButton");
  auto* dictationButton = panel->findChild<app::DesktopRecordingActionButton*>("newDictationButton");
  // The name arrives as the runner's answer over the channel, hence the wait. The id rightOption
  // is shown as Right Alt here.
  QTRY_COMPARE(dictationButton->hotkey(), QStringLiteral("Right Alt"));
  EXPECT_EQ(audioButton->width(), dictationButton->width()) << "one column";
  bothThemes([&](const QString& t) { shot(panel.get(), "recording_actions_" + t); });

  // The screen recording starts after the consent, and disables the audio one.
  QTest::mouseClick(panel->findChild<QWidget*>("newScreenRecordingButton"), Qt::LeftButton);
  // The start passes through the consent and the fake runner, so the state changes some turns of
  // the event loop after the click.
  QTRY_VERIFY(screen.isRecording());
  EXPECT_TRUE(screen.isHUDModeActive());
  EXPECT_EQ(consentAsked, 1);
  EXPECT_TRUE(audioButton->isDisabled());
  // The recording time follows the virtual clock: 65 s becomes 01:05 without the test sleeping.
  // The label is polled because it is refreshed later than the clock moves.
  time.clock.advance(std::chrono::seconds(65));
  QTRY_COMPARE(panel->findChild<QLabel*>("recordingClock")->text(), QStringLiteral("01:05"));
  bothThemes([&](const QString& t) { shot(panel.get(), "recording_status_" + t); });

  // A start that still reaches the audio handler does nothing.
  run(panel->startAudioRecording());
  EXPECT_TRUE(log.has(QStringLiteral("Cannot start audio recording - screen recording is active")));
  EXPECT_FALSE(audio.isHUDModeActive());
  EXPECT_EQ(consentAsked, 1);

  QTest::mouseClick(panel->findChild<QWidget*>("recordingStopButton"), Qt::LeftButton);
  QTRY_VERIFY(!screen.isHUDModeActive());
  EXPECT_FALSE(panel->view().showsStatusCard);

  // Declining the consent starts nothing.
  consent = false;
  run(panel->startAudioRecording());
  EXPECT_FALSE(audio.isHUDModeActive());

  // The chip opens the hot-key chooser and starts no dictation.
  QTest::mouseClick(dictationButton, Qt::LeftButton, {}, dictationButton->chipRect().center());
  QTRY_VERIFY(runnerCalls.contains(QStringLiteral("showHotkeySettings")));
  EXPECT_FALSE(dictation.isDictationModeActive());
  // The button starts a dictation that pastes; the status card shows it listening.
  QTest::mouseClick(dictationButton, Qt::LeftButton, {}, QPoint(20, dictationButton->height() / 2));
  QTRY_VERIFY(dictation.isListening());
  EXPECT_TRUE(dictation.isDictationModeActive());
  EXPECT_TRUE(dictation.autoPaste());
  QTRY_VERIFY(runnerCalls.contains(QStringLiteral("showDictationHUD")));
  EXPECT_TRUE(panel->view().showsStatusCard);
  // Ends the dictation before the hot-key checks, and shows that the card goes with it.
  run(dictation.cancelDictation());
  EXPECT_FALSE(dictation.isDictationModeActive());
  EXPECT_FALSE(panel->view().showsStatusCard);

  // The runner reports "none": the chip goes.
  hotkeys.handleHotkeyChanged(QStringLiteral("none"));
  EXPECT_FALSE(dictationButton->showsChip());
  // "fn" names the key that stands for it here.
  hotkeys.handleHotkeyChanged(QStringLiteral("fn"));
  EXPECT_EQ(dictationButton->hotkey(), QStringLiteral("Right Ctrl"));
  // The longer name widens the whole column; the label stays whole.
  using M = app::LibraryMetrics::RecordingActionButton;
  // The same sum as in the test of the lone button, but with the width the panel gave the column.
  // No events are processed in between, so the new width has to be in place once the change has
  // been handled.
  const int labelRoom = dictationButton->chipRect().left() - M::gap - (M::paddingX + M::glyph + M::gap);
  EXPECT_EQ(QFontMetrics(app::Theme::font(M::labelSize, QFont::Medium)).elidedText(QStringLiteral("New Dictation"), Qt::ElideRight, labelRoom),
            QStringLiteral("New Dictation"));
  EXPECT_EQ(audioButton->width(), dictationButton->width()) << "one column";
}

TEST_F(LibraryPanels, AFailedStopBringsTheActionListBack) {
  FailingStop failing(app::MacRecordingMode::screenWithAudio);
  auto panel = recordingPanel(failing);
  // The flags are set by hand; no recording runs behind them. They put the panel in the state
  // where a stop is offered.
  app::MacRecordingProvider::Flags running;
  running.isRecording = true;
  running.isHUDModeActive = true;
  failing.setFlags(running);
  // The exception must end inside stop(): the log line shows it was caught, and the cleared
  // post-processing flag that the panel tidied up after it. The recording flags are still set, so
  // decide() falls through to the recording row.
  run(panel->stop());
  EXPECT_TRUE(log.has(QStringLiteral("Error stopping recording: ")));
  EXPECT_FALSE(failing.isPostProcessing());
  EXPECT_EQ(panel->view().statusText, QStringLiteral("Recording in progress")) << "not stuck on Uploading...";
}

TEST_F(LibraryPanels, UploadPassesTheOpenFolderAndTeamOrTheirDefaults) {
  auto panel = recordingPanel(screen);
  // A cancelled picker ends the upload early: it is logged, and the uploader is not called.
  picked.reset();
  run(panel->uploadRecording());
  EXPECT_TRUE(log.has(QStringLiteral("No file selected or picker cancelled")));
  EXPECT_TRUE(uploads.isEmpty());

  picked = QStringLiteral("/tmp/media/Board call.m4a");
  run(panel->uploadRecording());
  ASSERT_EQ(uploads.size(), 1);
  // The name is the last segment of the path, and without an open folder the target is "recents".
  EXPECT_EQ(uploads[0], (QStringList{"/tmp/media/Board call.m4a", "team_demo", "recents", "Board call.m4a"}));

  app::Folder folder;
  folder.id = QStringLiteral("fld_7");
  library.setSelectedFolder(folder);
  // A provider that was never given teams. recordingPanel() always passes the fixture's teams,
  // which is why this second panel is assembled by hand. Its uploads go to the same list, so its
  // entry is at index 1.
  app::TeamProvider noTeam{auth, *prefs.store};
  DesktopRecordingActions::Actions actions;
  actions.pickFile = [this](QWidget*) { return picked; };
  actions.uploadFile = [this](QString p, QString t, QString f, QString n) -> QCoro::Task<bool> {
    uploads << QStringList{p, t, f, n};
    co_return true;
  };
  DesktopRecordingActions other({screen, audio, dictation, nullptr, noTeam, library, hotkeys},
                                std::move(actions));
  run(other.uploadRecording());
  ASSERT_EQ(uploads.size(), 2);
  EXPECT_EQ(uploads[1][1], QString()) << "no team: an empty id";
  EXPECT_EQ(uploads[1][2], QStringLiteral("fld_7"));
}

TEST_F(LibraryPanels, SelectionActionsCountListAndEnableFromTheSelection) {
  // A cleared name makes the row fall back to "Untitled".
  app::File unnamed = librarytest::makeFile("f2");
  unnamed.name.clear();
  library.setFiles({{librarytest::makeFile("f1", "Weekly sync"), unnamed,
                     librarytest::makeFile("f3", "A very long recording name that will not fit on one line at all")},
                    app::RequestStatus::succeeded});
  library.enterSelectionMode();
  DesktopSelectionActions panel(library, teams);
  panel.resize(520, 600);
  panel.show();
  auto* move = panel.findChild<QWidget*>("moveToFolderButton");
  auto* del = panel.findChild<QWidget*>("deleteSelectedButton");
  EXPECT_EQ(panel.shownTitle(), QStringLiteral("0 Selected"));
  EXPECT_TRUE(panel.showsEmptyState());
  EXPECT_FALSE(move->isEnabled());
  EXPECT_FALSE(del->isEnabled());
  bothThemes([&](const QString& t) { shot(&panel, "selection_empty_" + t); });

  library.toggleFileSelection("f3");
  library.toggleFileSelection("missing");  // chosen but not in this list
  library.toggleFileSelection("f2");
  // The title counts the chosen ids, the missing one included, while the list below holds just the
  // two files it can find. They were chosen as f3, then f2, but appear in the order of the
  // library.
  EXPECT_EQ(panel.shownTitle(), QStringLiteral("3 Selected"));
  QStringList names;
  for (const auto& f : panel.shownFiles()) names << DesktopSelectionActions::rowName(f);
  EXPECT_EQ(names, (QStringList{"Untitled", "A very long recording name that will not fit on one line at all"}))
      << "list order, unknown ids not listed";
  EXPECT_TRUE(move->isEnabled());
  EXPECT_TRUE(del->isEnabled());
  bothThemes([&](const QString& t) { shot(&panel, "selection_list_" + t); });

  QTest::mouseClick(panel.findChild<QWidget*>("exitSelectionButton"), Qt::LeftButton);
  EXPECT_FALSE(library.isSelectionMode());
}

TEST_F(LibraryPanels, UserProfileAppearsWithTheUserAndTogglesTheSettings) {
  // The footer is on the stack and owns the layout and the profile as their parent, so neither is
  // deleted here. It is shown before the checks because isVisible() is false for a child of a
  // hidden window, whatever the child's own state.
  QWidget footer;
  auto* layout = new QVBoxLayout(&footer);
  auto* profile = new app::DesktopUserProfile(settings, library, &footer);
  layout->addWidget(profile);
  footer.resize(240, 60);
  footer.show();
  EXPECT_FALSE(profile->showsUser());
  EXPECT_FALSE(profile->isVisible()) << "no button before the user record";

  app::UserSettings user;
  user.name = QStringLiteral("Margarethe Vandenberghe-Oyelaran");
  settings.setUserSettings(user);
  EXPECT_TRUE(profile->isVisible());
  EXPECT_EQ(profile->shownName(), user.name);
  // The layout must give the label its width before the text is read, since the cut depends on it.
  // The full name stays available from shownName(); the label alone ends in the ellipsis, U+2026.
  QCoreApplication::processEvents();
  const QString shown = profile->findChild<QLabel*>("userProfileName")->text();
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << "a long name is cut: " << shown.toStdString();
  bothThemes([&](const QString& t) { shot(&footer, "user_profile_" + t); });

  // A recording is opened first, so that there is a selection for the settings to clear.
  library.setSelectedFileId(QStringLiteral("f1"));
  QTest::mouseClick(profile, Qt::LeftButton);
  EXPECT_TRUE(library.isShowingSettings());
  EXPECT_FALSE(library.selectedFileId()) << "the settings replace the open recording";
  QTest::mouseClick(profile, Qt::LeftButton);
  EXPECT_FALSE(library.isShowingSettings());
}

}  // namespace
