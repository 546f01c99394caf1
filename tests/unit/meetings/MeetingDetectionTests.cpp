/*
 * Drives the app's meeting detection against a scripted runner. The service turns calls from the
 * runner into signals, the provider mirrors the runner's settings and monitoring state, and the
 * launcher turns a record request into a screen or audio recording. The tests judge the result by
 * the calls the runner recorded, the provider's state and the log. A provider loads asynchronously
 * and only after the app's initial data, so a test has to wait for isLoading() to turn false
 * before it reads anything or clears the recorded calls.
 */
#include "MeetingsTest.h"

#include "features/meetings/MeetingDetectionProvider.h"
#include "features/meetings/MeetingDetectionService.h"
#include "features/meetings/MeetingRecordingLauncher.h"
#include "RecordingFakes.h"
#include "engine/ChannelNames.h"
#include "services/MacRecorderService.h"
#include "features/recording/MacRecordingProvider.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace meetingstest {
namespace {

using app::FeatureFlagKey;
using app::MacRecordingProvider;
using app::MeetingDetectionEvent;
using app::MeetingDetectionProvider;
using app::MeetingDetectionService;
using testsupport::waitUntil;

class MeetingDetectionTest : public MeetingsTest {
 protected:
  void SetUp() override {
    MeetingsTest::SetUp();
    detection = std::make_unique<MeetingDetectionService>(session->messenger.app());
    // This switches the flag on in the fixture's own source. The source in session->flags is a
    // different object, and the first test uses that one instead.
    flags.values[FeatureFlagKey::featureMeetingDetection] = true;
    // By default the runner is enabled but not yet monitoring, so a provider that loads these
    // answers has to send startMonitoring itself. The repeated "Chromium" and the lower-case
    // "firefox" are there to show how the app list is sorted and that duplicates stay.
    meetingRunner->answers = {{"isEnabled", true},
                              {"isMonitoring", false},
                              {"getDisabledApps", QStringList{"Slack"}},
                              {"getKnownMeetingApps", QVariantMap{{"meetingApps", QStringList{"Zoom", "Microsoft Teams"}},
                                                                  {"browsers", QStringList{"firefox", "Chromium", "Chromium"}}}}};
  }
  void TearDown() override {
    // The launcher is built on the provider and the provider on the service, so they go in that
    // order, and before the base fixture tears down the session they use.
    launcher.reset();
    provider.reset();
    detection.reset();
    MeetingsTest::TearDown();
  }
  // A holder made after the initial data loaded, started to its end.
  void startHolder(app::FeatureFlagSource* source) {
    signInAndLoad();
    provider = std::make_unique<MeetingDetectionProvider>(session->appState, source, *detection);
    // A failed ASSERT returns from this helper only; the calling test carries on after it.
    ASSERT_TRUE(waitUntil([this] { return !provider->isLoading(); }));
  }
  void startHolder() { startHolder(&flags); }

  std::unique_ptr<MeetingDetectionService> detection;
  std::unique_ptr<MeetingDetectionProvider> provider;
  std::unique_ptr<app::MeetingRecordingLauncher> launcher;
};

TEST_F(MeetingDetectionTest, WithTheFlagAsTheBuildHoldsItTheHolderEndsInactiveAndNeverCallsTheRunner) {
  // The order of the two sources matters: the first pass ends by changing session->flags, so a
  // provider built on it afterwards would no longer start from the untouched flags.
  for (app::FeatureFlagSource* source : std::initializer_list<app::FeatureFlagSource*>{&session->flags, nullptr}) {
    SCOPED_TRACE(source ? "the flags provider" : "no flags provider");
    provider.reset();
    log.clear();
    startHolder(source);
    EXPECT_FALSE(provider->isEnabled());
    EXPECT_FALSE(provider->isMonitoring());
    EXPECT_TRUE(provider->availableApps().isEmpty());
    EXPECT_TRUE(log.has(QStringLiteral("Meeting detection feature flag is disabled")));
    // A later flags change starts nothing either.
    session->flags.initWithTags({{"feature_meeting_detection", "true"}});
    // A call that must not happen leaves nothing to wait for, so some time has to pass before the
    // empty list means anything.
    settle(50);
    EXPECT_TRUE(meetingRunner->calls.isEmpty()) << meetingRunner->methods().join(", ").toStdString();
  }
}

TEST_F(MeetingDetectionTest, WaitsForTheInitialDataThenMirrorsTheRunnerAndStartsMonitoringOnce) {
  // Made before sign-in on purpose: the provider has to stay in its loading state and leave the
  // runner alone until getInitialData() is through.
  provider = std::make_unique<MeetingDetectionProvider>(session->appState, &flags, *detection);
  settle(30);
  EXPECT_TRUE(provider->isLoading());
  EXPECT_TRUE(meetingRunner->calls.isEmpty()) << "not before the initial data";

  QCoro::waitFor(session->client.saveToken(demoToken()));
  ASSERT_TRUE(QCoro::waitFor(session->appState.getInitialData()));
  ASSERT_TRUE(waitUntil([this] { return !provider->isLoading(); }));

  // Four reads come first, then the one write. startMonitoring follows because the runner said
  // enabled=true and monitoring=false.
  EXPECT_EQ(meetingRunner->methods(),
            (QStringList{"isEnabled", "isMonitoring", "getDisabledApps", "getKnownMeetingApps", "startMonitoring"}));
  EXPECT_TRUE(provider->isEnabled());
  // The runner's scripted isMonitoring answer is still false, so this true can only come from the
  // start that followed the reads.
  EXPECT_TRUE(provider->isMonitoring());
  EXPECT_EQ(provider->disabledApps(), QStringList{"Slack"});
  // Code-unit order (lower case last); a name listed twice stays twice.
  EXPECT_EQ(provider->availableApps(), (QStringList{"Chromium", "Chromium", "Microsoft Teams", "Zoom", "firefox"}));
  EXPECT_TRUE(log.has(QStringLiteral(
      "MeetingDetectionProvider initialized: enabled=true, monitoring=true, disabledApps=[Slack]")));

  // A runner that monitors already is not asked again; a disabled one is not asked at all.
  for (const auto& [enabled, monitoring] : std::vector<std::pair<bool, bool>>{{true, true}, {false, false}}) {
    // The old provider goes before the record is cleared, so the count below covers the new
    // provider alone.
    provider.reset();
    meetingRunner->calls.clear();
    meetingRunner->answers["isEnabled"] = enabled;
    meetingRunner->answers["isMonitoring"] = monitoring;
    provider = std::make_unique<MeetingDetectionProvider>(session->appState, &flags, *detection);
    ASSERT_TRUE(waitUntil([this] { return !provider->isLoading(); }));
    EXPECT_EQ(meetingRunner->count("startMonitoring"), 0);
  }
}

TEST_F(MeetingDetectionTest, ARunnerThatFailsOrLacksTheChannelLeavesDetectionOffWithNothingToMute) {
  // The handler looks at failing before answers, so the scripted true for isEnabled is never
  // delivered. The provider has to treat the error as "off" and must not start monitoring.
  meetingRunner->failing = {"isEnabled", "getKnownMeetingApps"};
  startHolder();
  EXPECT_FALSE(provider->isEnabled());
  EXPECT_TRUE(provider->availableApps().isEmpty());
  EXPECT_EQ(meetingRunner->count("startMonitoring"), 0);
  EXPECT_TRUE(log.has(QStringLiteral("Failed to check if enabled: PlatformException(UNAVAILABLE: runner refused)")));
  EXPECT_TRUE(log.has(QStringLiteral("Failed to get known meeting apps: ")));

  provider.reset();
  // Destroying the runner's side removes its handler, which changes the kind of failure: calls now
  // end in MissingPluginException instead of the UNAVAILABLE error above.
  meetingRunner.reset();  // no handler on the channel at all
  log.clear();
  provider = std::make_unique<MeetingDetectionProvider>(session->appState, &flags, *detection);
  ASSERT_TRUE(waitUntil([this] { return !provider->isLoading(); }));
  EXPECT_FALSE(provider->isEnabled());
  EXPECT_TRUE(provider->disabledApps().isEmpty());
  EXPECT_TRUE(log.has(QStringLiteral("Failed to get disabled apps: MissingPluginException(")));
}

TEST_F(MeetingDetectionTest, SwitchingWritesTheRunnerSettingThenStartsOrStopsMonitoring) {
  // Starting from "off" makes the first setEnabled(false) a request without a change, which must
  // not reach the runner.
  meetingRunner->answers["isEnabled"] = false;
  startHolder();
  meetingRunner->calls.clear();

  QCoro::waitFor(provider->setEnabled(false));
  EXPECT_TRUE(meetingRunner->calls.isEmpty()) << "no change, no call";

  QCoro::waitFor(provider->setEnabled(true));
  ASSERT_EQ(meetingRunner->methods(), (QStringList{"setEnabled", "startMonitoring"}));
  // The setting is written before monitoring changes, so index 0 is the setEnabled call. Its
  // argument is the bare bool, not a map.
  EXPECT_EQ(meetingRunner->calls[0].arguments, QVariant(true));
  EXPECT_TRUE(provider->isMonitoring());

  meetingRunner->calls.clear();
  QCoro::waitFor(provider->setEnabled(false));
  ASSERT_EQ(meetingRunner->methods(), (QStringList{"setEnabled", "stopMonitoring"}));
  EXPECT_EQ(meetingRunner->calls[0].arguments, QVariant(false));
  EXPECT_FALSE(provider->isEnabled());
  EXPECT_FALSE(provider->isMonitoring());
}

TEST_F(MeetingDetectionTest, DetectionReportsReachListenersAndMalformedOnesAreDropped) {
  startHolder();
  QList<MeetingDetectionEvent> detected;
  QObject::connect(detection.get(), &MeetingDetectionService::meetingDetected,
                   [&detected](const MeetingDetectionEvent& event) { detected << event; });
  QSignalSpy ended(detection.get(), &MeetingDetectionService::meetingEnded);
  QSignalSpy changed(provider.get(), &MeetingDetectionProvider::changed);

  // These four messages are a detection without arguments, one whose appName is a number, openApp
  // and an unknown method. The app answers them with success, yet none may raise a detection or a
  // change.
  EXPECT_TRUE(meetingRunner->send("meetingDetected").isSuccess());
  EXPECT_TRUE(meetingRunner->send("meetingDetected", QVariantMap{{"appName", 5}}).isSuccess());
  EXPECT_TRUE(meetingRunner->send("openApp").isSuccess());
  EXPECT_TRUE(meetingRunner->send("somethingNew").isSuccess());
  EXPECT_TRUE(detected.isEmpty());
  EXPECT_EQ(changed.count(), 0);

  // A map without appName is still a valid report and gets the name "Unknown", unlike the number
  // above, which made the report drop out.
  EXPECT_TRUE(meetingRunner->send("meetingDetected", QVariantMap{{"isMicrophoneActive", true}}).isSuccess());
  ASSERT_EQ(detected.size(), 1);
  // This refers into the list, and later reports append to it and may move its elements, so it is
  // read only before the next send.
  const MeetingDetectionEvent& event = detected[0];
  EXPECT_EQ(event.appName, QStringLiteral("Unknown"));
  EXPECT_TRUE(event.isMicrophoneActive);
  EXPECT_FALSE(event.reason);
  EXPECT_EQ(changed.count(), 1);

  EXPECT_TRUE(meetingRunner->send("meetingDetected", QVariantMap{{"appName", "Zoom"}, {"reason", "microphone"}}).isSuccess());
  ASSERT_EQ(detected.size(), 2);
  EXPECT_EQ(detected[1].reason, QStringLiteral("microphone"));

  EXPECT_TRUE(meetingRunner->send("meetingEnded").isSuccess());
  EXPECT_EQ(ended.count(), 1);
  // Two accepted detections and one end make three changes; the dropped messages added none.
  EXPECT_EQ(changed.count(), 3);
  EXPECT_TRUE(log.has(QStringLiteral("Meeting detected: Zoom")));
  EXPECT_TRUE(log.has(QStringLiteral("Meeting ended")));
}

TEST_F(MeetingDetectionTest, MutingGoesThroughTheRunnerAndTheListShownIsAlwaysTheRunners) {
  startHolder();
  // The runner's list grows only when the mute call arrives, from [Slack] to [Slack, Zoom]. The
  // getDisabledApps that follows therefore returns the new list, and the provider's list can be
  // checked against what the runner holds.
  meetingRunner->onCall = [this](const FakeRunnerChannel::Call& call) {
    if (call.method == QLatin1String("disableAppNotifications")) {
      meetingRunner->answers["getDisabledApps"] = QStringList{"Slack", call.arguments.toMap()["appName"].toString()};
    }
  };
  meetingRunner->calls.clear();

  QCoro::waitFor(provider->disableAppNotifications(QStringLiteral("Zoom")));
  EXPECT_EQ(meetingRunner->methods(), (QStringList{"disableAppNotifications", "getDisabledApps"}));
  EXPECT_EQ(meetingRunner->calls[0].arguments, QVariant(QVariantMap{{"appName", "Zoom"}}));
  // The runner's echo reloads the list once more; it ends the same.
  EXPECT_TRUE(meetingRunner->send("appNotificationsDisabled", QVariantMap{{"appName", "Zoom"}}).isSuccess());
  // The record was cleared before muting, so the first reload belongs to the mute and the second
  // to the echo.
  ASSERT_TRUE(waitUntil([this] { return meetingRunner->count("getDisabledApps") == 2; }));
  // The count rises when the call arrives, before its answer is back at the provider, so the
  // answer needs a little more time.
  settle(20);
  EXPECT_EQ(provider->disabledApps(), (QStringList{"Slack", "Zoom"}));
  // Muting takes Zoom out of the apps on offer, while the doubled Chromium stays doubled.
  EXPECT_EQ(provider->availableApps(), (QStringList{"Chromium", "Chromium", "Microsoft Teams", "firefox"}));

  meetingRunner->calls.clear();
  QCoro::waitFor(provider->disableAppNotifications(QStringLiteral("Zoom")));
  QCoro::waitFor(provider->enableAppNotifications(QStringLiteral("Discord")));
  EXPECT_TRUE(meetingRunner->calls.isEmpty()) << "already muted; not muted";
  EXPECT_TRUE(log.has(QStringLiteral("disableAppNotifications: Zoom already in list")));

  // The onCall hook handles muting only, so the list after unmuting has to be scripted by hand
  // before the call.
  meetingRunner->answers["getDisabledApps"] = QStringList{"Slack"};
  QCoro::waitFor(provider->enableAppNotifications(QStringLiteral("Zoom")));
  EXPECT_EQ(meetingRunner->methods(), (QStringList{"enableAppNotifications", "getDisabledApps"}));
  EXPECT_EQ(provider->disabledApps(), QStringList{"Slack"});
}

TEST_F(MeetingDetectionTest, ARecordRequestDismissesThePanelAndStartsTheRecordingOfItsType) {
  struct Case {
    const char* name;
    QVariantMap arguments;
    bool audio;
  };
  const std::vector<Case> cases = {
      {"audio", {{"detectedApp", "Zoom"}, {"recordingType", "audio"}}, true},
      {"screen", {{"detectedApp", "Zoom"}, {"recordingType", "screen"}}, false},
      {"no type", {}, false},
  };
  startHolder();
  // The log is not cleared between cases, so each pass compares counts from before and after its
  // own request.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The meeting prompt's start passes the holder's own consent gate.
    int consentAsked = 0;
    recordingtest::ScriptedPermissions permissions;
    MacRecordingProvider::Services services = recordingtest::recordingServices(nullptr, &permissions);
    // The lambda holds consentAsked by reference. The counter is declared ahead of the providers,
    // so it outlives them.
    services.askConsent = [&consentAsked](QWidget*) -> QCoro::Task<bool> {
      ++consentAsked;
      co_return true;
    };
    MacRecordingProvider screen(app::MacRecordingMode::screenWithAudio, services);
    MacRecordingProvider audio(app::MacRecordingMode::audioOnly, services);
    launcher = std::make_unique<app::MeetingRecordingLauncher>(*provider, screen, audio);
    // The result of start() is dropped without waiting for it, so send() can return while the
    // start is still under way. The waits further down see it through to the end.
    provider->onStartRecording = [this](std::optional<QString> type) { auto start = launcher->start(type); };
    meetingRunner->calls.clear();

    // No recorder here: the mode is activated, and a refused start leaves it again.
    const int audioBefore = log.count(QStringLiteral("Activating Audio Only mode"));
    const int screenBefore = log.count(QStringLiteral("Activating Screen Recording mode"));
    EXPECT_TRUE(meetingRunner->send("startMeetingRecording", c.arguments).isSuccess());
    ASSERT_TRUE(waitUntil([&] { return consentAsked == 1 && !screen.isStarting() && !audio.isStarting(); }));
    // A request without a recordingType counts as a screen recording: for "no type" the audio
    // count must stay the same and the screen count rise by 1.
    EXPECT_EQ(log.count(QStringLiteral("Activating Audio Only mode")) - audioBefore, c.audio ? 1 : 0);
    EXPECT_EQ(log.count(QStringLiteral("Activating Screen Recording mode")) - screenBefore, c.audio ? 0 : 1);
    EXPECT_EQ(consentAsked, 1);
    // No recorder answers here, so the recording never starts: the detector hears so.
    ASSERT_TRUE(waitUntil([&] { return meetingRunner->count("setRecordingActive") == 1; }));
    EXPECT_EQ(meetingRunner->methods(), QStringList({"dismissNotification", "setRecordingActive"}));
    EXPECT_EQ(meetingRunner->callsOf("setRecordingActive")[0].arguments, (QVariantMap{{"active", false}}));
    // The launcher refers to the two recording providers, which are locals of this pass. The
    // callback and the launcher have to go before them, or the provider, which lives on, could
    // start a recording through objects that no longer exist.
    provider->onStartRecording = {};
    launcher.reset();
  }
  // The last case sends no detectedApp, which is where the name "Unknown" comes from.
  EXPECT_TRUE(log.has(QStringLiteral("Recording requested from native HUD for: Unknown")));
}

TEST_F(MeetingDetectionTest, ARecordRequestThatRecordsNothingTurnsDetectionBackOn) {
  struct Case {
    const char* name;
    bool consent;
    QVariant picked;  // the screen picker's answer
    bool records;
  };
  const std::vector<Case> cases = {
      {"consent refused", false, QVariantMap{{"type", "display"}, {"displayName", "Display 1"}, {"displayID", 1}}, false},
      {"picker cancelled", true, QVariant(), false},
      {"the recording starts", true, QVariantMap{{"type", "display"}, {"displayName", "Display 1"}, {"displayID", 1}},
       true},
  };
  startHolder();
  recordingtest::SilentRecordingSounds silent;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::MacRecorderService macRecorder({&session->messenger.app()});
    // Here the recorder channel does have a runner side. Nothing is scripted on it, so its calls
    // get a success without a value, which is enough for the third case to start recording.
    FakeRunnerChannel recorder(session->messenger, engine::channels::kMacRecorder);
    FakeRunnerChannel picker(session->messenger, engine::channels::kScreenCapture);
    // For the cancelled case this is a null QVariant: the picker replies with success and no
    // value, not with an error.
    picker.answers["selectScreenCaptureContent"] = c.picked;
    recordingtest::ScriptedPermissions permissions;
    MacRecordingProvider::Services services = recordingtest::recordingServices(&session->messenger.app(), &permissions);
    const bool consent = c.consent;
    services.askConsent = [consent](QWidget*) -> QCoro::Task<bool> { co_return consent; };
    services.recorder = &macRecorder;
    MacRecordingProvider screen(app::MacRecordingMode::screenWithAudio, services);
    MacRecordingProvider audio(app::MacRecordingMode::audioOnly, services);
    // Declared last, so it is destroyed before the two recording providers it was given.
    app::MeetingRecordingLauncher starter(*provider, screen, audio);
    meetingRunner->calls.clear();

    QCoro::waitFor(starter.start(QStringLiteral("screen")));
    // The extra time lets a second report show up if there is one; without it the check for
    // exactly one would prove little.
    settle(100);
    EXPECT_EQ(screen.isRecording(), c.records);
    const auto told = meetingRunner->callsOf("setRecordingActive");
    // Detection has to hear exactly once per request, with active=false for the first two cases
    // and active=true for the third. No report, or a second one, fails here.
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0].arguments, (QVariantMap{{"active", c.records}})) << "the recording's own report, or the launcher's";
  }
}

}  // namespace
}  // namespace meetingstest
