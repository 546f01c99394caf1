/*
 * Drives the meeting detection and calendar reminder services as the app would, through method
 * calls over a messenger, then checks the answers, the services' own state and the stored
 * settings. The fixture builds both services on one shared settings object and joins each to its
 * channel. Requests leave from the messenger's app side, and calls the runner makes back to the
 * app are collected in a list. A virtual clock, moved by hand, makes stored dismissal times
 * exactly comparable, while the running applications come from a fake that tests fill before
 * asking for a poll.
 */
#include "ChannelCall.h"
#include "MeetingDetectionFakes.h"
#include "TestWait.h"

#include "engine/BinaryMessenger.h"
#include "engine/MethodChannel.h"
#include "runner/channels/CalendarEventsChannel.h"
#include "runner/channels/MeetingDetectionChannel.h"
#include "runner/meetings/CalendarEventNativeService.h"
#include "runner/meetings/MeetingDetectionConfig.h"
#include "runner/meetings/MeetingDetectionService.h"
#include "runner/support/RunnerSettings.h"
#include "timing/VirtualClock.h"

#include <gtest/gtest.h>

#include <QVariantList>

namespace {

using engine::MethodResponse;
using namespace std::chrono_literals;

// Both names must equal the ones the runner's channels listen on, since a call to any other name
// would not reach them.
constexpr auto kMeetings = "io.vantrel.app.meeting_detection";
constexpr auto kCalendar = "io.vantrel.app.calendar_events";

// One call from the runner to the app. Arrival order is kept, so tests can pick calls out by
// index.
struct Heard {
  QString method;
  QVariant arguments;
};

// Members are built in declaration order and destroyed in reverse. The services take the settings
// and fakes, and the channels take the messenger and services, so each must stay declared after
// what it is given.
class MeetingChannels : public ::testing::Test {
 public:
  timing::VirtualClock clock;
  runner::RunnerSettings settings;
  meetingtest::FakeAudioDevices audioDevices;
  meetingtest::FakeApplications applications;
  runner::MeetingDetectionService meetings{settings, audioDevices, applications};
  runner::CalendarEventNativeService calendar{settings};
  engine::BinaryMessenger messenger;
  runner::MeetingDetectionChannel meetingChannel{messenger.runner(), meetings, settings};
  runner::CalendarEventsChannel calendarChannel{messenger.runner(), calendar};
  std::vector<Heard> heard;  // what the app side received

  // The constructor body runs after the members are built, so the virtual clock becomes current
  // only once the services and channels exist.
  MeetingChannels() { timing::Clock::setCurrent(&clock); }
  // The destructor body runs before the members go, so the global pointer is cleared while the
  // clock it points to still exists.
  ~MeetingChannels() override { timing::Clock::setCurrent(nullptr); }

  void SetUp() override {
    for (const char* name : {kMeetings, kCalendar}) {
      // The channel object here is a temporary; the tests count on the handler staying registered
      // with the messenger after it is gone.
      engine::MethodChannel(messenger.app(), QString::fromLatin1(name))
          .setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
            heard.push_back({call.method, call.arguments});
            result.success();
          });
    }
  }

  // Sends one request from the app side and returns the answer. A missing answer fails the test
  // but yields a default response, so callers can read the result without a check of their own.
  MethodResponse call(const char* channel, const QString& method, const QVariant& arguments = {}) {
    const auto response = testsupport::callChannel(messenger.app(), QString::fromLatin1(channel), method, arguments);
    // This has to be EXPECT: gtest's fatal ASSERT macros only work in functions that return void.
    EXPECT_TRUE(response) << method.toStdString();
    testsupport::drainEvents();  // shows and hides take effect after the answer
    return response.value_or(MethodResponse{});
  }
};

TEST_F(MeetingChannels, WrongArgumentsAreRefusedWithTheirOwnMessagesAndChangeNothing) {
  struct Case {
    const char* channel;
    const char* method;
    QVariant arguments;
    const char* message;
  };
  // The rows cover a map where a bare value is wanted, a bare value where a map is wanted, a
  // missing key, and a value of the wrong type. QVariant could convert "yes" to a bool and 3 to a
  // string, so the handlers must check the type itself and not just whether it converts.
  const Case cases[] = {
      {kMeetings, "setEnabled", QVariantMap{{"enabled", true}}, "Expected Bool argument"},
      {kMeetings, "setEnabled", QStringLiteral("true"), "Expected Bool argument"},
      {kMeetings, "showHUD", QVariantMap{}, "Expected appName argument"},
      {kMeetings, "showHUD", QStringLiteral("Zoom"), "Expected appName argument"},
      {kMeetings, "setRecordingActive", QVariantMap{{"active", "yes"}}, "Expected 'active' Bool argument"},
      {kMeetings, "setDictationActive", true, "Expected 'active' Bool argument"},
      {kMeetings, "disableAppNotifications", QVariantMap{{"appName", 3}}, "Expected 'appName' String argument"},
      {kMeetings, "enableAppNotifications", QVariant(), "Expected 'appName' String argument"},
      {kCalendar, "showCalendarEvent",
       QVariantMap{{"eventId", "e1"}, {"title", "Standup"}, {"timeRange", "9:05 AM - 9:35 AM"}},
       "Missing required arguments (eventId, title, timeRange, webLink)"},
      {kCalendar, "showCalendarEvent", QStringLiteral("e1"),
       "Missing required arguments (eventId, title, timeRange, webLink)"},
      {kCalendar, "setCalendarNotificationsEnabled", QVariantMap{{"enabled", true}}, "Expected Bool argument"},
  };
  // Reminders start switched on so that a refused showCalendarEvent cannot be put down to the
  // switch. It also exposes a misread setCalendarNotificationsEnabled: a map converts to false,
  // which would turn reminders off.
  calendar.setEnabled(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.arguments.toString().toStdString());
    const MethodResponse r = call(c.channel, c.method, c.arguments);
    EXPECT_EQ(r.code, "INVALID_ARGS");
    EXPECT_EQ(r.message, QString::fromLatin1(c.message));
    EXPECT_FALSE(r.details.isValid());
  }
  // The key must be absent, not merely hold its default: a refused call writes nothing.
  EXPECT_FALSE(settings.contains("meetingDetectionEnabled"));
  EXPECT_FALSE(meetings.isHUDShown());
  EXPECT_FALSE(meetings.isRecordingActive() || meetings.isDictationActive());
  EXPECT_TRUE(meetings.disabledApps().isEmpty());
  EXPECT_FALSE(calendar.shownEvent());
  EXPECT_TRUE(calendar.isEnabled);
  EXPECT_TRUE(heard.empty());
  // An unknown method gets the separate not-implemented answer rather than INVALID_ARGS.
  EXPECT_TRUE(call(kMeetings, "startWindowRecording").isNotImplemented());
  EXPECT_TRUE(call(kCalendar, "showMeeting").isNotImplemented());
}

TEST_F(MeetingChannels, TheDetectionSwitchIsStoredAndStartsOrStopsMonitoring) {
  EXPECT_EQ(call(kMeetings, "isEnabled").value, true) << "on until the user turns it off";
  // An invalid QVariant is how an answer without a value arrives.
  EXPECT_EQ(call(kMeetings, "setEnabled", false).value, QVariant());
  EXPECT_EQ(settings.boolean("meetingDetectionEnabled"), false);
  EXPECT_EQ(call(kMeetings, "isMonitoring").value, false);
  call(kMeetings, "setEnabled", true);
  EXPECT_EQ(settings.boolean("meetingDetectionEnabled"), true);
  EXPECT_EQ(call(kMeetings, "isMonitoring").value, true);
  // Monitoring can also be stopped and started directly, without going through setEnabled.
  call(kMeetings, "stopMonitoring");
  EXPECT_EQ(call(kMeetings, "isMonitoring").value, false);
  call(kMeetings, "startMonitoring");
  EXPECT_EQ(call(kMeetings, "isMonitoring").value, true);
  // The answer is the detector's own flag, not the stored key.
  settings.setValue("meetingDetectionEnabled", false);
  EXPECT_EQ(call(kMeetings, "isEnabled").value, true);
  // A later start reads the stored switch.
  EXPECT_FALSE(runner::MeetingDetectionService(settings, audioDevices, applications).isEnabled);
}

TEST_F(MeetingChannels, PerApplicationOptOutsAreStoredAndReportedToTheApp) {
  EXPECT_EQ(call(kMeetings, "getDisabledApps").value.toStringList(), QStringList{});
  call(kMeetings, "showHUD", QVariantMap{{"appName", "Zoom"}});
  EXPECT_TRUE(meetings.isHUDShown());
  call(kMeetings, "disableAppNotifications", QVariantMap{{"appName", "Zoom"}});
  // The repeated opt-out must not add a second "Zoom" to the list, yet the app is still told of
  // it, as the count of four calls below shows.
  call(kMeetings, "disableAppNotifications", QVariantMap{{"appName", "Zoom"}});
  call(kMeetings, "disableAppNotifications", QVariantMap{{"appName", "Slack"}});
  EXPECT_FALSE(meetings.isHUDShown());
  // Names keep the order in which they were opted out, so Zoom precedes Slack.
  EXPECT_EQ(call(kMeetings, "getDisabledApps").value.toStringList(), QStringList({"Zoom", "Slack"}));
  call(kMeetings, "enableAppNotifications", QVariantMap{{"appName", "Zoom"}});
  EXPECT_EQ(settings.stringList("meetingDetectionDisabledApps"), QStringList{"Slack"});

  // Three disables, the repeat included, and one enable make four calls. The assertion also guards
  // the indexing below.
  ASSERT_TRUE(testsupport::waitUntil([&] { return heard.size() == 4; }));
  EXPECT_EQ(heard[0].method, "appNotificationsDisabled");
  // (Lists arrive as lists of values.)
  EXPECT_EQ(heard[0].arguments.toMap()["appName"], "Zoom");
  EXPECT_EQ(heard[0].arguments.toMap()["disabledApps"].toStringList(), QStringList{"Zoom"});
  // Index 2 is Slack's opt-out, because index 1 is the repeated Zoom one. Each notice checked here
  // carries the whole list as it stands after the change.
  EXPECT_EQ(heard[2].arguments.toMap()["disabledApps"].toStringList(), QStringList({"Zoom", "Slack"}));
  EXPECT_EQ(heard[3].method, "appNotificationsEnabled");
  EXPECT_EQ(heard[3].arguments.toMap()["appName"], "Zoom");
  EXPECT_EQ(heard[3].arguments.toMap()["disabledApps"].toStringList(), QStringList{"Slack"});
}

TEST_F(MeetingChannels, DismissingOrRecordingRemembersTheDetectedApplication) {
  // Without a detection the time is still stored, but no application name goes with it.
  call(kMeetings, "dismissNotification");
  EXPECT_FALSE(settings.contains("meetingDetectionDismissedApp")) << "nothing detected, nothing to remember";
  EXPECT_TRUE(settings.contains("meetingDetectionDismissTime"));

  // The detected application is the poll's, never the name a showHUD carries.
  applications.running = {{"com.microsoft.teams", "Microsoft Teams", 4}};
  // The poll is run by hand, which makes Teams the detected application before the prompt is shown
  // under another name.
  meetings.checkForMeetingApps();
  call(kMeetings, "showHUD", QVariantMap{{"appName", "Zoom"}});
  EXPECT_TRUE(meetings.isHUDShown());
  call(kMeetings, "dismissNotification");
  EXPECT_FALSE(meetings.isHUDShown());
  EXPECT_EQ(settings.string("meetingDetectionDismissedApp"), "Microsoft Teams");
  // The time is stored in seconds with a fraction, so 1500 ms would be 1.5. Equality holds because
  // the virtual clock has not moved since the dismissal.
  EXPECT_DOUBLE_EQ(*settings.number("meetingDetectionDismissTime"),
                   double(clock.now().toMSecsSinceEpoch()) / 1000.0);
  EXPECT_EQ(meetings.detectedApp(), std::nullopt) << "a dismissal ends the detection";

  // Moving on by 90 seconds makes the next stored time differ from the first, so the later check
  // proves a fresh write.
  clock.advance(90s);
  applications.running = {{"us.zoom.xos", "Zoom", 5}};
  meetings.checkForMeetingApps();
  call(kMeetings, "showHUD", QVariantMap{{"appName", "Zoom"}});
  call(kMeetings, "setDictationActive", QVariantMap{{"active", true}});
  EXPECT_FALSE(meetings.isHUDShown()) << "a dictation hides the prompt";
  // Starting a recording stores application and time just as a dismissal does, even though the
  // dictation has already hidden the prompt.
  call(kMeetings, "setRecordingActive", QVariantMap{{"active", true}});
  EXPECT_TRUE(meetings.isRecordingActive());
  EXPECT_EQ(settings.string("meetingDetectionDismissedApp"), "Zoom");
  EXPECT_DOUBLE_EQ(*settings.number("meetingDetectionDismissTime"),
                   double(clock.now().toMSecsSinceEpoch()) / 1000.0);
  // The end of the recording changes only the flag.
  call(kMeetings, "setRecordingActive", QVariantMap{{"active", false}});
  EXPECT_FALSE(meetings.isRecordingActive());
  EXPECT_EQ(meetings.dismissedForApp(), "Zoom");
}

TEST_F(MeetingChannels, KnownApplicationsAndTitles) {
  const QVariantMap known = call(kMeetings, "getKnownMeetingApps").value.toMap();
  const QStringList apps = known["meetingApps"].toStringList();
  // Entries are counted per listing, not per distinct name: three names occur twice, so the 17
  // entries hold at most 14 different names.
  ASSERT_EQ(apps.size(), 17);
  EXPECT_EQ(apps.first(), "Around");
  EXPECT_EQ(apps.last(), "Zoom");
  EXPECT_TRUE(std::is_sorted(apps.begin(), apps.end()));
  for (const char* twice : {"Microsoft Teams", "Webex", "Zoom"}) EXPECT_EQ(apps.count(twice), 2) << twice;
  // Unlike the meeting applications, the browsers come in a fixed order that is not alphabetical.
  EXPECT_EQ(known["browsers"].toStringList(), QStringList({"Google Chrome", "Safari", "Firefox", "Microsoft Edge",
                                                           "Brave Browser", "Opera", "Vivaldi", "Arc"}));

  // The match is loose: "Bloomberg" and "Meet and greet" both count, so a matching title alone
  // does not prove a meeting. An empty title never matches.
  const std::pair<const char*, bool> titles[] = {
      {"Google Meet", true},      {"Weekly MEETING notes", true}, {"Bloomberg", true}, {"Meet and greet", true},
      {"https://zoom.us/j/1", true}, {"", false},                 {"Safari", false},   {"Calendar", false},
  };
  for (const auto& [title, meeting] : titles) {
    EXPECT_EQ(runner::MeetingDetectionConfig::isMeetingWindowTitle(title), meeting) << title;
  }
  // Two identifiers share the display name "Zoom", which is how a name can occur twice in the list
  // above.
  EXPECT_EQ(runner::MeetingDetectionConfig::getAppDisplayName("us.zoom.xos"), "Zoom");
  EXPECT_EQ(runner::MeetingDetectionConfig::getAppDisplayName("us.zoom.videomeetings"), "Zoom");
  // Identifiers are compared with their case. Safari has no display name here because it is listed
  // as a browser, not as a meeting application.
  EXPECT_EQ(runner::MeetingDetectionConfig::getAppDisplayName("US.ZOOM.XOS"), std::nullopt);
  EXPECT_EQ(runner::MeetingDetectionConfig::getAppDisplayName("com.apple.Safari"), std::nullopt);
  EXPECT_TRUE(runner::MeetingDetectionConfig::browserApps().contains("com.apple.Safari"));
}

TEST_F(MeetingChannels, CalendarRemindersFollowTheirSwitchAndTheHourOfADismissal) {
  const QVariantMap standup{{"eventId", "e1"}, {"title", "Standup"}, {"timeRange", "9:05 AM - 9:35 AM"},
                            {"webLink", "https://meet.example.test/abc"}};
  EXPECT_EQ(call(kCalendar, "isCalendarNotificationsEnabled").value, false) << "off until the app turns it on";
  call(kCalendar, "showCalendarEvent", standup);
  EXPECT_FALSE(calendar.shownEvent()) << "refused while off";

  call(kCalendar, "setCalendarNotificationsEnabled", true);
  EXPECT_EQ(settings.boolean("calendarEventNotificationsEnabled"), true);
  EXPECT_EQ(call(kCalendar, "isCalendarNotificationsEnabled").value, true);
  call(kCalendar, "showCalendarEvent", standup);
  // Stops the test before the dereferences below if no event is shown.
  ASSERT_TRUE(calendar.shownEvent());
  EXPECT_EQ(calendar.shownEvent()->webLink, "https://meet.example.test/abc");
  EXPECT_EQ(calendar.shownEvent()->platform, std::nullopt) << "no platform given";
  QVariantMap withPlatform = standup;
  // The first event is still up at this point, so the second must replace it without a hide in
  // between.
  withPlatform["eventId"] = "e2";
  withPlatform["platform"] = "zoom";
  call(kCalendar, "showCalendarEvent", withPlatform);
  EXPECT_EQ(calendar.shownEvent()->platform, "zoom") << "another event takes the prompt's place";
  call(kCalendar, "hideCalendarEvent");
  EXPECT_FALSE(calendar.shownEvent());

  // A dismissal keeps the event away for exactly one hour.
  settings.setValue("calendarEventDismissedEventId", "e1");
  // The dismissal is written straight into the settings, so the running service has to honour
  // stored values it did not write itself.
  settings.setValue("calendarEventDismissTime", double(clock.now().toMSecsSinceEpoch()) / 1000.0);
  // At 3599 seconds the event is still held back. One more second makes 3600, and it shows again,
  // so the hour's last instant lies outside the block.
  clock.advance(3599s);
  call(kCalendar, "showCalendarEvent", standup);
  EXPECT_FALSE(calendar.shownEvent());
  clock.advance(1s);
  call(kCalendar, "showCalendarEvent", standup);
  EXPECT_TRUE(calendar.shownEvent());
  EXPECT_FALSE(settings.contains("calendarEventDismissedEventId")) << "an expired dismissal is forgotten";

  // The prompt shown just before is still up, so this call has something to hide.
  call(kCalendar, "setCalendarNotificationsEnabled", false);
  EXPECT_FALSE(calendar.shownEvent()) << "turning reminders off hides the prompt";
  // A second service built on the same settings stands for a later start and must read the stored
  // switch.
  EXPECT_FALSE(runner::CalendarEventNativeService(settings).isEnabled);
}

}  // namespace
