/*
 * Checks calendar reminders from the pure rules (time window, time text, joinable links) up to the
 * holder that polls the calendar and has the runner show a panel. The fixture places a signed-in
 * user at 9:03:30 on virtual time, with the feature flag and the runner's setting on. A test sets
 * the calendar's events, starts the holder, moves the clock by whole poll periods, and reads the
 * calls that reached the runner, the log and the analytics. Events, flags and answers must be set
 * before the holder starts, because its start already runs the first check.
 */
#include "MeetingsTest.h"

#include "features/meetings/CalendarEventNotificationProvider.h"
#include "features/meetings/CalendarEventNotificationService.h"
#include "features/meetings/MeetingDetectionProvider.h"
#include "features/meetings/MeetingDetectionService.h"
#include "features/meetings/MeetingRecordingLauncher.h"
#include "features/meetings/MeetingService.h"
#include "RecordingFakes.h"
#include "features/recording/MacRecordingProvider.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QLocale>

namespace meetingstest {
namespace {

using app::CalendarEventNotificationProvider;
using app::CalendarEventNotificationService;
using app::FeatureFlagKey;
using app::MeetingEvent;
using testsupport::ScriptedFault;
using testsupport::waitUntil;

// Fills in only what the window rule needs: an id, a start, and an end 30 minutes later.
MeetingEvent eventStartingAt(const QString& id, const QDateTime& start) {
  MeetingEvent event;
  event.eventId = id;
  event.startDateTime = start;
  event.endDateTime = start.addSecs(1800);
  return event;
}

TEST(CalendarReminderWindow, OffersTheFirstEventStartingWithinTwoMinutesOrStartedLessThanSixMinutesAgo) {
  const QDateTime now(QDate(2026, 5, 4), QTime(9, 3, 30));
  struct Case {
    qint64 startOffsetMs;
    bool offered;
  };
  // Both ends are exclusive to the millisecond: 119'999 ms ahead is offered and 120'000 is not,
  // 359'999 ms ago is offered and 360'000 is not.
  const std::vector<Case> cases = {
      {90'000, true},     {119'000, true},    {119'999, true},  {120'000, false}, {3'600'000, false},
      {0, true},          {-359'000, true},   {-359'999, true}, {-360'000, false}, {-86'400'000, false},
  };
  for (const Case& c : cases) {
    const auto offered = CalendarEventNotificationService::eventInReminderWindow(
        {eventStartingAt(QStringLiteral("e"), now.addMSecs(c.startOffsetMs))}, now);
    EXPECT_EQ(offered.has_value(), c.offered) << "start " << c.startOffsetMs << " ms from now";
  }
  // Two of the three lie in the window, 30 s ahead and 30 s ago. The one listed first wins
  // although the other started earlier, so the order of the list decides and not the start time.
  const QList<MeetingEvent> events = {eventStartingAt("later", now.addSecs(600)), eventStartingAt("first", now.addSecs(30)),
                                      eventStartingAt("second", now.addSecs(-30))};
  EXPECT_EQ(CalendarEventNotificationService::eventInReminderWindow(events, now)->eventId, QStringLiteral("first"));
  EXPECT_FALSE(CalendarEventNotificationService::eventInReminderWindow({}, now));
}

TEST(CalendarReminderWindow, TheTimeRangeIsInUsEnglishWhateverTheLocale) {
  // A default-constructed QLocale copies the current default, which is put back at the end because
  // the setting holds for the whole process. The loop uses EXPECT, so a mismatch doesn't skip that
  // step.
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  struct Case {
    QTime start, end;
    const char* text;
  };
  // Midnight and noon both read as 12, told apart by AM and PM. In the last row the end lies
  // before the start on the same date, which shows that only the times of day are used.
  const std::vector<Case> cases = {
      {{9, 5}, {9, 35}, "9:05 AM - 9:35 AM"},
      {{0, 0}, {0, 30}, "12:00 AM - 12:30 AM"},
      {{12, 0}, {13, 15}, "12:00 PM - 1:15 PM"},
      {{23, 59}, {0, 29}, "11:59 PM - 12:29 AM"},
  };
  const QDate day(2026, 5, 4);
  for (const Case& c : cases) {
    EXPECT_EQ(CalendarEventNotificationService::formatTimeRange(QDateTime(day, c.start), QDateTime(day, c.end)),
              QLatin1String(c.text));
  }
  QLocale::setDefault(previous);
}

TEST(CalendarReminderWindow, OnlyHttpsLinksReachTheJoinButton) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"https://meet.example.test/abc-defg-hij", true},
      {"HTTPS://zoom.example.test/j/123?pwd=x", true},
      {"http://meet.example.test/abc", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"zoommtg://zoom.example.test/join?confno=1", false},
      {"https://", false},
      {"//meet.example.test/abc", false},
      {"", false},
  };
  for (const auto& [link, joinable] : cases) {
    EXPECT_EQ(app::isJoinableLink(QLatin1String(link)), joinable) << link;
  }
}

// Holds the service and the provider under test together with the virtual clock. Tests that need
// another flag or runner answer change it after SetUp and before startHolder.
class CalendarReminderTest : public MeetingsTest {
 protected:
  void SetUp() override {
    MeetingsTest::SetUp();
    // Just after nine today, local time: a minute and a half before the tests' 9:05 event.
    time = std::make_unique<sessiontest::VirtualTime>(QDateTime(QDate::currentDate(), QTime(9, 3, 30)).toUTC());
    meetings = std::make_unique<app::MeetingService>(session->client.keychain());
    reminders = std::make_unique<CalendarEventNotificationService>(session->messenger.app(), *meetings,
                                                                    session->analytics);
    // The flag and the runner's stored setting are both on by default, so a test that wants
    // reminders off has to switch one of them off itself.
    flags.values[FeatureFlagKey::featureCalendarEventNotifications] = true;
    calendarRunner->answers["isCalendarNotificationsEnabled"] = true;
    signInAndLoad();
  }
  void TearDown() override {
    // Torn down from user to used: the provider refers to the reminders and the meetings, the
    // reminders refer to the meetings, and all of them use the session that the base class ends
    // last.
    provider.reset();
    reminders.reset();
    meetings.reset();
    time.reset();
    MeetingsTest::TearDown();
  }
  QDateTime now() const { return time->clock.now().toLocalTime(); }
  // Returns when the provider has finished loading. By then the connection check and, if reminders
  // are on, the first look for events have run, so a test can expect a panel without a tick.
  void startHolder(app::FeatureFlagSource* source) {
    provider = std::make_unique<CalendarEventNotificationProvider>(session->appState, source, *reminders, *meetings,
                                                                   session->analytics);
    ASSERT_TRUE(waitUntil([this] { return !provider->isLoading(); }));
  }
  void startHolder() { startHolder(&flags); }
  // One poll tick, waited for until its fetch has been answered.
  void tick() {
    // The count is taken before the clock moves, so that the wait ends at a new request and not at
    // an older one. A request seen is not yet an answer handled, hence the settling afterwards.
    // Each tick also brings events 30 s closer.
    const qsizetype before = focusRequests().size();
    time->clock.advance(std::chrono::seconds(30));  // the calendar poll's period
    ASSERT_TRUE(waitUntil([&] { return focusRequests().size() > before; }));
    settle(60);
  }
  int analyticsCount(const QString& event) const { return int(session->analyticsClient->events.count(event)); }

  std::unique_ptr<sessiontest::VirtualTime> time;
  std::unique_ptr<app::MeetingService> meetings;
  std::unique_ptr<CalendarEventNotificationService> reminders;
  std::unique_ptr<CalendarEventNotificationProvider> provider;
};

TEST_F(CalendarReminderTest, AnEventAboutToStartIsShownOnceAndAgainOnlyWhenItsStartMoves) {
  // Given a fixed time of day, not an offset, because the expected text below spells it out.
  const QDateTime start(QDate::currentDate(), QTime(9, 5));  // 90 s from now
  setFocusEvents({eventJson("evt_sync", start, start.addSecs(1800))});
  startHolder();

  EXPECT_TRUE(provider->featureEnabled());
  EXPECT_TRUE(provider->hasCalendar());
  EXPECT_TRUE(provider->isEnabled());
  EXPECT_TRUE(reminders->isPolling());
  // No tick was needed: the check at the start already found the event 90 s ahead.
  ASSERT_EQ(calendarRunner->count("showCalendarEvent"), 1);
  EXPECT_EQ(calendarRunner->callsOf("showCalendarEvent")[0].arguments,
            QVariant(QVariantMap{{"eventId", "evt_sync"},
                                 {"title", "Weekly sync"},
                                 {"timeRange", "9:05 AM - 9:35 AM"},
                                 {"webLink", "https://meet.example.test/abc-defg-hij"},
                                 {"platform", "google_meet"}}));
  EXPECT_EQ(analyticsCount("calendar-notification-shown"), 1);

  tick();
  tick();
  EXPECT_EQ(calendarRunner->count("showCalendarEvent"), 1) << "the same event and start: offered already";

  // Three ticks bring the clock to 9:05:00, so the new start at 9:06 is 60 s ahead and inside the
  // window. The id is unchanged; the different start alone makes it a new offer.
  const QDateTime moved = start.addSecs(60);
  setFocusEvents({eventJson("evt_sync", moved, moved.addSecs(1800))});
  tick();
  ASSERT_EQ(calendarRunner->count("showCalendarEvent"), 2);
  EXPECT_EQ(calendarRunner->callsOf("showCalendarEvent")[1].arguments.toMap()["timeRange"],
            QVariant("9:06 AM - 9:36 AM"));

  setFocusEvents({});
  tick();
  EXPECT_EQ(calendarRunner->count("showCalendarEvent"), 2);
  EXPECT_EQ(analyticsCount("calendar-notification-shown"), 2);
}

TEST_F(CalendarReminderTest, OnlyTheFirstEventInTheWindowIsOfferedWhileItStaysThere) {
  const QDateTime base = now();
  // 900 s ahead is outside the window; 100 s ahead and 200 s ago are both inside it. After the
  // tick these become 70 s ahead and 230 s ago, still inside, so the second event stays hidden
  // behind a first one that was already offered.
  setFocusEvents({eventJson("evt_far", base.addSecs(900), base.addSecs(1800)),
                  eventJson("evt_first", base.addSecs(100), base.addSecs(1800)),
                  eventJson("evt_second", base.addSecs(-200), base.addSecs(1800))});
  startHolder();
  tick();
  const auto shows = calendarRunner->callsOf("showCalendarEvent");
  ASSERT_EQ(shows.size(), 1);
  EXPECT_EQ(shows[0].arguments.toMap()["eventId"], QVariant("evt_first"));
}

TEST_F(CalendarReminderTest, FailuresAreLoggedAndPollingGoesOn) {
  const QDateTime start = now().addSecs(60);
  setFocusEvents({eventJson("evt_sync", start, start.addSecs(1800))});
  // Prepared here but scripted only after the holder has started, so that it hits the tick's fetch
  // and not those of the start. It answers one request and is then used up.
  ScriptedFault busy;
  busy.method = "GET";
  busy.path = QStringLiteral("/v2/meeting/me/events/focus");
  busy.status = 503;
  busy.body = QJsonObject{{"error", "busy"}};
  busy.times = 1;
  startHolder();
  ASSERT_EQ(calendarRunner->count("showCalendarEvent"), 1);

  // A failed fetch is skipped.
  const QDateTime moved = start.addSecs(30);
  setFocusEvents({eventJson("evt_sync", moved, moved.addSecs(1800))});
  service().scriptFault(busy);
  tick();
  EXPECT_TRUE(log.has(QStringLiteral("Failed to check for upcoming events: Failed to fetch meetings: busy")));
  // The moved start would have brought a second panel; the failed fetch kept it from being seen.
  EXPECT_EQ(calendarRunner->count("showCalendarEvent"), 1);

  // A refused show is logged and still counts as offered.
  calendarRunner->failing = {"showCalendarEvent"};
  tick();
  // The runner's list includes refused calls, so this second call is the failed one.
  EXPECT_EQ(calendarRunner->count("showCalendarEvent"), 2);
  EXPECT_TRUE(log.has(QStringLiteral("Failed to show event notification: PlatformException(UNAVAILABLE: runner refused)")));
  // The clock now stands at the event's new start, still inside the window. That no third call
  // comes is therefore due to the offer being remembered, not to the event having left the window.
  tick();
  EXPECT_EQ(calendarRunner->count("showCalendarEvent"), 2);
  // Only the first show succeeded, and a refused one isn't reported as shown.
  EXPECT_EQ(analyticsCount("calendar-notification-shown"), 1);
}

TEST_F(CalendarReminderTest, AnEventWhoseLinkIsNotHttpsIsNeverHandedToTheRunner) {
  const QDateTime start = now().addSecs(60);
  setFocusEvents({eventJson("evt_bad", start, start.addSecs(1800), QStringLiteral("file:///tmp/run.sh"))});
  startHolder();
  tick();
  EXPECT_EQ(calendarRunner->count("showCalendarEvent"), 0);
  // Two checks saw the event, at the start and at the tick, but the refusal is logged once.
  EXPECT_EQ(log.count(QStringLiteral("Not offering event evt_bad: its link is not https")), 1);
  // The log names the event by its id and leaves the link out.
  EXPECT_FALSE(log.has(QStringLiteral("file:///tmp/run.sh")));
}

TEST_F(CalendarReminderTest, WithoutACalendarRemindersReadAsOffAndCannotBeTurnedOn) {
  // The second argument makes the calendar count as not connected, which differs from a connected
  // calendar without events.
  setFocusEvents({}, false);
  startHolder();
  EXPECT_FALSE(provider->hasCalendar());
  EXPECT_FALSE(provider->isEnabled()) << "off in the app";
  EXPECT_FALSE(reminders->isPolling());
  // The setting was read and nothing was written, so the choice stored in the runner survives a
  // time without a calendar.
  EXPECT_EQ(calendarRunner->methods(), QStringList{"isCalendarNotificationsEnabled"}) << "the runner's setting is kept";

  QCoro::waitFor(provider->setEnabled(true));
  EXPECT_TRUE(log.has(QStringLiteral("Cannot enable calendar notifications: no calendar connected")));
  // The refusal comes before anything is written: no call to the runner and no analytics event.
  EXPECT_EQ(calendarRunner->methods(), QStringList{"isCalendarNotificationsEnabled"});
  EXPECT_EQ(analyticsCount("calendar-notifications-toggled"), 0);
  EXPECT_FALSE(provider->isEnabled());

  // A failed connection check counts as no calendar too.
  provider.reset();
  ScriptedFault down;
  down.method = "GET";
  down.path = QStringLiteral("/v2/meeting/me/events/focus");
  down.status = 500;
  service().scriptFault(down);
  // The first provider is already gone at this point. The assignment in startHolder builds the new
  // one before it drops the old, so otherwise two would share the same reminders for a moment.
  startHolder();
  EXPECT_FALSE(provider->hasCalendar());
  EXPECT_TRUE(log.has(QStringLiteral("Failed to check calendar connection: ")));
}

TEST_F(CalendarReminderTest, SwitchingWritesTheRunnerSettingAndStartsOrStopsPolling) {
  // Overrides the fixture's answer before the holder reads it, so that reminders start switched
  // off.
  calendarRunner->answers["isCalendarNotificationsEnabled"] = false;
  startHolder();
  EXPECT_FALSE(reminders->isPolling());
  // Drops the read made at the start, so that the list checked next holds only what the switch
  // itself calls.
  calendarRunner->calls.clear();

  service().clearRequests();
  QCoro::waitFor(provider->setEnabled(true));
  EXPECT_EQ(calendarRunner->methods(), QStringList{"setCalendarNotificationsEnabled"});
  EXPECT_EQ(calendarRunner->calls[0].arguments, QVariant(true));
  EXPECT_TRUE(reminders->isPolling());
  // The clock hasn't moved since the switch, so this request can't come from a poll.
  EXPECT_EQ(focusRequests().size(), 1) << "the first check runs at once";
  EXPECT_EQ(analyticsCount("calendar-notifications-toggled"), 1);

  QCoro::waitFor(provider->setEnabled(false));
  EXPECT_FALSE(reminders->isPolling());
  // Index 1 because the list still holds the call that switched reminders on.
  EXPECT_EQ(calendarRunner->callsOf("setCalendarNotificationsEnabled")[1].arguments, QVariant(false));
  EXPECT_EQ(analyticsCount("calendar-notifications-toggled"), 2);

  // The calendar goes away while reminders are on: they are switched off, quietly.
  QCoro::waitFor(provider->setEnabled(true));
  // Polling is running at this point. The connection is lost only on the server's side, and the
  // provider learns of it through the refresh below.
  setFocusEvents({}, false);
  calendarRunner->calls.clear();
  QCoro::waitFor(provider->refreshCalendarConnection());
  EXPECT_FALSE(provider->hasCalendar());
  EXPECT_FALSE(provider->isEnabled());
  EXPECT_FALSE(reminders->isPolling());
  EXPECT_EQ(calendarRunner->methods(), QStringList{"setCalendarNotificationsEnabled"});
  EXPECT_EQ(calendarRunner->calls[0].arguments, QVariant(false));
  // On, off and on again by the user make three; the switch-off by the refresh isn't counted as a
  // toggle.
  EXPECT_EQ(analyticsCount("calendar-notifications-toggled"), 3);
}

TEST_F(CalendarReminderTest, PollingStopsAtTheSignOutAndStartsAgainAtTheNextSignIn) {
  // A connected calendar with no events: enough for polling to run, with no panel to get in the
  // way.
  setFocusEvents({});
  startHolder();
  ASSERT_TRUE(reminders->isPolling());

  QCoro::waitFor(session->appState.clearToken());
  EXPECT_FALSE(reminders->isPolling());
  EXPECT_FALSE(provider->isEnabled());
  // Cleared after the sign-out, so that whatever turns up below was asked for without a user.
  service().clearRequests();
  log.clear();
  // Four poll periods, two minutes in all: a timer left running would have sent several requests.
  for (int i = 0; i < 4; ++i) time->clock.advance(std::chrono::seconds(30));
  settle(100);
  EXPECT_TRUE(focusRequests().isEmpty()) << "nothing is asked for a user who is gone";
  EXPECT_FALSE(log.has(QStringLiteral("Error fetching focus online events")));

  signInAndLoad();
  // Nothing restarts the holder here. The provider notices the sign-in by itself, which takes a
  // while, hence the wait for both conditions.
  ASSERT_TRUE(waitUntil([this] { return reminders->isPolling() && !provider->isLoading(); }));
  EXPECT_TRUE(provider->isEnabled());
  // Proves more than isPolling(): the tick fails unless a request really goes out within one
  // period.
  tick();
}

TEST_F(CalendarReminderTest, WithTheFlagOffNothingIsPolledUntilTheFlagTurnsOn) {
  flags.values[FeatureFlagKey::featureCalendarEventNotifications] = false;
  const QDateTime start = now().addSecs(60);
  setFocusEvents({eventJson("evt_sync", start, start.addSecs(1800))});
  startHolder();
  EXPECT_FALSE(provider->featureEnabled());
  EXPECT_FALSE(reminders->isPolling());
  // With the flag off, not even the runner's stored setting is read.
  EXPECT_TRUE(calendarRunner->calls.isEmpty());
  EXPECT_TRUE(focusRequests().isEmpty());
  EXPECT_TRUE(log.has(QStringLiteral("Calendar event notification feature flag is disabled")));

  flags.values[FeatureFlagKey::featureCalendarEventNotifications] = true;
  // Changing the value in the fake source tells nobody, so the provider has to be notified by
  // hand.
  provider->onFlagsChanged();
  // No tick is needed: turning the flag on runs the start-up steps, including the first check,
  // which finds the event 60 s ahead.
  ASSERT_TRUE(waitUntil([this] { return calendarRunner->count("showCalendarEvent") == 1; }));
  EXPECT_TRUE(provider->featureEnabled());
  EXPECT_TRUE(reminders->isPolling());

  // Turning off later keeps the polling that runs.
  flags.values[FeatureFlagKey::featureCalendarEventNotifications] = false;
  provider->onFlagsChanged();
  // From here the two answers differ: the feature reads as off while its timer goes on.
  EXPECT_FALSE(provider->featureEnabled());
  EXPECT_TRUE(reminders->isPolling());
}

TEST_F(CalendarReminderTest, PanelChoicesReachTheHolderAndAudioStartsTheAudioOnlyRecording) {
  setFocusEvents({});
  startHolder();
  app::MeetingDetectionService detection(session->messenger.app());
  app::MeetingDetectionProvider meetingDetection(session->appState, &session->flags, detection);
  recordingtest::ScriptedPermissions permissions;
  app::MacRecordingProvider screen(app::MacRecordingMode::screenWithAudio,
                                   recordingtest::recordingServices(nullptr, &permissions));
  app::MacRecordingProvider audio(app::MacRecordingMode::audioOnly, recordingtest::recordingServices(nullptr, &permissions));
  app::MeetingRecordingLauncher launcher(meetingDetection, screen, audio);
  // Joins the provider to the launcher the way the test needs it. The callback refers to a local
  // object, so it is cleared at the end of the test, before the provider that holds it is torn
  // down.
  provider->onStartRecording = [&launcher](std::optional<QString> type) { auto start = launcher.start(type); };
  int settingsOpened = 0;
  provider->onOpenSettings = [&settingsOpened] { ++settingsOpened; };

  // "audio" is what should lead to the audio-only recorder; the checks on the screen recorder
  // below make sure the type isn't lost on the way.
  const QVariantMap record{{"eventId", "evt_sync"}, {"webLink", "https://meet.example.test/x"}, {"recordingType", "audio"}};
  EXPECT_TRUE(calendarRunner->send("calendarMeetingJoinedAndRecord", record).isSuccess());
  // No recorder here: the audio mode is activated, its start refused, and it leaves the mode again.
  ASSERT_TRUE(waitUntil([&] { return log.has(QStringLiteral("Activating Audio Only mode")); }));
  EXPECT_FALSE(log.has(QStringLiteral("Activating Screen Recording mode")));
  EXPECT_FALSE(screen.isHUDModeActive());
  EXPECT_EQ(analyticsCount("calendar-notification-record-clicked"), 1);
  EXPECT_TRUE(log.has(QStringLiteral("Recording requested from calendar event HUD")));

  EXPECT_TRUE(calendarRunner->send("openCalendarNotificationSettings").isSuccess());
  EXPECT_EQ(settingsOpened, 1);
  EXPECT_EQ(analyticsCount("calendar-notification-settings-clicked"), 1);

  // These four are acknowledged too, but none of them may open the settings, which is why the
  // counter is read again afterwards.
  for (const char* method : {"calendarMeetingJoined", "calendarEventDismissed", "openApp", "hideCalendarEvent"}) {
    EXPECT_TRUE(calendarRunner->send(QLatin1String(method), QVariantMap{{"eventId", "evt_sync"}}).isSuccess()) << method;
  }
  EXPECT_TRUE(log.has(QStringLiteral("Event dismissed: evt_sync")));
  EXPECT_EQ(settingsOpened, 1);
  provider->onStartRecording = {};
}

TEST_F(CalendarReminderTest, AJoinWhoseLinkNothingOpenedHandsTheLinkOnForTheUserToCopy) {
  QStringList unopened;
  // Refers to the local list, so it is taken off again at the end, while the list still exists.
  reminders->onLinkNotOpened = [&unopened](const QString& link) { unopened << link; };
  const QString link = QStringLiteral("https://meet.example.test/j/9?pwd=Pass9921");
  // Only an explicit false from the runner hands the link on. True means that it was opened, and a
  // missing value isn't taken for a failure.
  const struct {
    const char* method;
    QVariant opened;
    bool told;
  } cases[] = {
      {"calendarMeetingJoined", false, true},
      {"calendarMeetingJoinedAndRecord", false, true},
      {"calendarMeetingJoined", true, false},
      {"calendarMeetingJoinedAndRecord", true, false},
      {"calendarMeetingJoined", QVariant(), false},  // an older runner says nothing
  };
  for (const auto& c : cases) {
    unopened.clear();
    QVariantMap arguments{{"eventId", "evt_1"}, {"webLink", link}, {"recordingType", "audio"}};
    // An invalid QVariant leaves the key out altogether, which is not the same as sending an empty
    // value.
    if (c.opened.isValid()) arguments.insert("linkOpened", c.opened);
    EXPECT_TRUE(calendarRunner->send(QLatin1String(c.method), arguments).isSuccess()) << c.method;
    EXPECT_EQ(unopened, c.told ? QStringList{link} : QStringList{}) << c.method << " " << c.opened.toString().toStdString();
  }
  // The link carries a password in its query. It may reach the callback but not the log, whichever
  // case ran.
  EXPECT_FALSE(log.has(QStringLiteral("Pass9921")));
  reminders->onLinkNotOpened = {};
}

}  // namespace
}  // namespace meetingstest
