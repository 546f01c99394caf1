/*
 * Checks what MeetingService sends to the meeting routes of a test service and what it makes of
 * their answers. A test sets the route's answer or scripts a fault in its place, runs the call
 * through sessiontest::run, and then looks at the returned value or failure, the log and the
 * requests that arrived. The fixture saves a token first and empties the request list, so request
 * counts cover the test's own calls. The time zone tests also change the process's local zone,
 * because the service derives the zone name it sends from it.
 */
#include "MeetingsTest.h"
#include "ScopedTimeZone.h"

#include "features/meetings/MeetingService.h"
#include "services/AppException.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace meetingstest {
namespace {

using app::MeetingEventsResponse;
using app::MeetingService;
using testsupport::ScriptedFault;

const QString kFocusPath = QStringLiteral("/v2/meeting/me/events/focus");

// A well-formed event. The malformed-event cases built from it change or drop a single field, so a
// failure points to that field.
QJsonObject validEvent() {
  return QJsonObject{{"eventId", "evt_1"},
                     {"provider", "google_meet"},
                     {"name", "Design review"},
                     {"startDateTime", "2026-03-02T14:00:00Z"},
                     {"endDateTime", "2026-03-02T14:30:00Z"},
                     {"webLink", "https://meet.example.test/abc"}};
}

QJsonObject withEvent(const QJsonObject& event) {
  return QJsonObject{{"data", QJsonObject{{"isGoogleCalendarConnected", true}, {"events", QJsonArray{event}}}}};
}

QJsonObject eventWith(const QString& key, const QJsonValue& value) {
  QJsonObject event = validEvent();
  event[key] = value;
  return event;
}

class MeetingServiceTest : public MeetingsTest {
 protected:
  void SetUp() override {
    MeetingsTest::SetUp();
    QCoro::waitFor(session->client.saveToken(demoToken()));
    // Requests made up to this point would otherwise be counted with the test's own.
    service().clearRequests();
    meetings = std::make_unique<MeetingService>(session->client.keychain());
  }
  void TearDown() override {
    // The service was built on the session's keychain, so it goes before the base fixture ends the
    // session.
    meetings.reset();
    MeetingsTest::TearDown();
  }
  void scriptFocusStatus(int status, const QJsonValue& body) {
    ScriptedFault fault;
    fault.method = "GET";
    fault.path = kFocusPath;
    fault.status = status;
    fault.body = body;
    service().scriptFault(fault);
  }
  sessiontest::Outcome<MeetingEventsResponse> fetch() { return sessiontest::run(meetings->getFocusOnlineEvents()); }

  std::unique_ptr<MeetingService> meetings;
};

TEST_F(MeetingServiceTest, FocusAnswersAreReadWholeOrNotAtAll) {
  struct Case {
    const char* name;
    QJsonObject answer;                 // the route's body
    int faultStatus = 0;                // with faultBody instead of the route
    QJsonValue faultBody;
    std::optional<QString> error;       // the AppException's message, when the call must fail so
    bool fails = false;                 // fails some other way (a malformed record)
    bool noDataWarning = false;
  };
  // Also the body of the 201 case: data that would parse under 200 is still refused because of its
  // status, and since it has no error text the message ends in "Unknown error".
  const QJsonObject valid = withEvent(validEvent());
  // The cases have three outcomes: success with a default response, failure with an exact
  // AppException message, or failure of a kind left open. One malformed record fails the whole
  // answer; it is not skipped while the rest is kept. A missing or null data field, on the other
  // hand, is a success that only logs a warning.
  const std::vector<Case> cases = {
      {"only an empty event list", {{"data", QJsonObject{{"events", QJsonArray{}}}}}},
      {"no data key", QJsonObject{{"success", true}}, 0, {}, std::nullopt, false, true},
      {"null data", QJsonObject{{"data", QJsonValue::Null}}, 0, {}, std::nullopt, false, true},
      {"401 with an error text", {}, 401, QJsonObject{{"error", "Token expired"}},
       QStringLiteral("Failed to fetch meetings: Token expired")},
      {"500 without an error text", {}, 500, QJsonObject{{"message", "boom"}},
       QStringLiteral("Failed to fetch meetings: Unknown error")},
      {"201 with valid data", {}, 201, valid, QStringLiteral("Failed to fetch meetings: Unknown error")},
      {"a null webLink", withEvent(eventWith("webLink", QJsonValue::Null)), 0, {}, std::nullopt, true},
      {"a missing name", withEvent([] { auto e = validEvent(); e.remove("name"); return e; }()), 0, {}, std::nullopt,
       true},
      {"a numeric eventId", withEvent(eventWith("eventId", 7)), 0, {}, std::nullopt, true},
      {"a start that is no date-time", withEvent(eventWith("startDateTime", "tomorrow")), 0, {}, std::nullopt, true},
      {"a connection flag as text", {{"data", QJsonObject{{"isZoomMeetingsConnected", "yes"}}}}, 0, {}, std::nullopt,
       true},
      {"askToConnectCalendar as a number", {{"data", QJsonObject{{"askToConnectCalendar", 1}}}}, 0, {}, std::nullopt,
       true},
      {"events as an object", {{"data", QJsonObject{{"events", QJsonObject{}}}}}, 0, {}, std::nullopt, true},
      {"an event that is a text", {{"data", QJsonObject{{"events", QJsonArray{"evt_1"}}}}}, 0, {}, std::nullopt, true},
      {"data as a list", {{"data", QJsonArray{}}}, 0, {}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fault left from an earlier case could answer in place of this case's body.
    service().clearFaults();
    log.clear();
    setFocusAnswer(c.answer);
    // Status 0 means no fault, so the route gives the answer set above.
    if (c.faultStatus) scriptFocusStatus(c.faultStatus, c.faultBody);

    const auto outcome = fetch();
    const bool shouldFail = c.error || c.fails;
    EXPECT_EQ(bool(outcome.failure), shouldFail);
    if (c.error) {
      const auto failure = sessiontest::failureOf<app::AppException>(outcome);
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->message(), *c.error);
    }
    if (shouldFail) {
      EXPECT_TRUE(log.has(QStringLiteral("Error fetching focus online events: ")));
    } else {
      ASSERT_TRUE(outcome.value);
      // The cases that succeed carry no events and no flags, so one default response fits them
      // all.
      EXPECT_EQ(*outcome.value, MeetingEventsResponse{}) << "all flags false, no events";
      EXPECT_EQ(log.has(QStringLiteral("API returned success but no data field")), c.noDataWarning);
    }
  }
}

TEST_F(MeetingServiceTest, AValidAnswerKeepsTheFlagsAndTheServicesOrderAndSendsTheToken) {
  QJsonObject second = validEvent();
  second["eventId"] = "evt_2";
  second["provider"] = "zoom";
  // evt_2 comes first although both events start at the same time, so the result shows the
  // service's order and not a sort by id. The unknown key must not make the answer fail.
  setFocusAnswer(QJsonObject{{"data", QJsonObject{{"askToConnectCalendar", false},
                                                  {"isMicrosoftCalendarConnected", true},
                                                  {"isZoomMeetingsConnected", true},
                                                  {"events", QJsonArray{second, validEvent()}},
                                                  {"somethingNew", "ignored"}}}});
  const auto outcome = fetch();
  ASSERT_TRUE(outcome.value);
  const MeetingEventsResponse& r = *outcome.value;
  // The answer leaves this flag out, and a missing flag reads as false.
  EXPECT_FALSE(r.isGoogleCalendarConnected);
  EXPECT_TRUE(r.isMicrosoftCalendarConnected);
  EXPECT_TRUE(r.isZoomMeetingsConnected);
  ASSERT_EQ(r.events.size(), 2);
  EXPECT_EQ(r.events[0].eventId, QStringLiteral("evt_2"));
  EXPECT_EQ(r.events[0].provider, QStringLiteral("zoom"));
  EXPECT_EQ(r.events[1].eventId, QStringLiteral("evt_1"));
  EXPECT_EQ(r.events[1].name, QStringLiteral("Design review"));
  EXPECT_EQ(r.events[1].webLink, QStringLiteral("https://meet.example.test/abc"));

  const auto requests = focusRequests();
  ASSERT_EQ(requests.size(), 1);
  EXPECT_TRUE(header(requests[0], QStringLiteral("Authorization")).startsWith(QStringLiteral("Bearer ")));
}

TEST_F(MeetingServiceTest, DateTimesWithAZoneMoveToLocalTimeAndThoseWithoutOneAreLocal) {
  const ScopedTimeZone zone("XYZ-3");  // three hours ahead of UTC
  QJsonObject event = validEvent();
  event["startDateTime"] = "2026-03-02T14:00:00Z";
  event["endDateTime"] = "2026-03-02T14:00:00";
  QJsonObject offset = validEvent();
  offset["eventId"] = "evt_offset";
  offset["startDateTime"] = "2026-03-02T14:00:00.250+02:00";
  offset["endDateTime"] = "2026-03-02";
  setFocusAnswer(QJsonObject{{"data", QJsonObject{{"events", QJsonArray{event, offset}}}}});

  const auto outcome = fetch();
  ASSERT_TRUE(outcome.value);
  const auto& events = outcome.value->events;
  ASSERT_EQ(events.size(), 2);
  for (const auto& e : events) {
    // QDateTime compares instants, so equal values would not show which zone a time is expressed
    // in; the time spec has to be checked separately.
    EXPECT_EQ(e.startDateTime.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(e.endDateTime.timeSpec(), Qt::LocalTime);
  }
  // 14:00 UTC plus three hours is 17:00 local.
  EXPECT_EQ(events[0].startDateTime.time(), QTime(17, 0));
  EXPECT_EQ(events[0].startDateTime.toUTC().time(), QTime(14, 0));
  EXPECT_EQ(events[0].endDateTime.time(), QTime(14, 0)) << "no zone: read as local time";
  // The +02:00 offset is taken off, so 14:00:00.250 becomes 12:00:00.250 UTC with the milliseconds
  // kept.
  EXPECT_EQ(events[1].startDateTime.toUTC().time(), QTime(12, 0, 0, 250));
  // A date alone is read as midnight local time.
  EXPECT_EQ(events[1].endDateTime, QDateTime(QDate(2026, 3, 2), QTime(0, 0)));
}

TEST_F(MeetingServiceTest, TheZoneNameComesFromTheAbbreviationOrTheWholeHoursOfTheOffset) {
  struct Case {
    const char* abbreviation;
    int offsetMinutes;
    const char* zone;
  };
  const std::vector<Case> cases = {
      {"AEST", 600, "Australia/Sydney"}, {"AEDT", 660, "Australia/Sydney"}, {"PST", -480, "America/Los_Angeles"},
      {"PDT", -420, "America/Los_Angeles"}, {"EST", -300, "America/New_York"}, {"EDT", -240, "America/New_York"},
      {"GMT", 0, "UTC"}, {"UTC", 0, "UTC"}, {"CET", 60, "Europe/Paris"}, {"CEST", 120, "Europe/Paris"},
      {"JST", 540, "Asia/Tokyo"},
      // The table wins over the offset, and is case-sensitive.
      {"CEST", -420, "Europe/Paris"}, {"cest", 120, "UTC"},
      // Outside the table: whole hours, truncated toward zero.
      {"IST", 330, "UTC"}, {"WAT", 60, "UTC"}, {"AWST", 480, "UTC"}, {"TOT", 780, "UTC"}, {"XXX", 0, "UTC"},
      {"MST", -420, "America/Los_Angeles"}, {"AKST", -540, "UTC"}, {"SBT", 660, "Australia/Sydney"},
      {"X10", 600, "Australia/Sydney"}, {"BRT", -180, "UTC"}, {"NST", -210, "UTC"}, {"X-4", -270, "America/New_York"},
      {"CLT", -181, "UTC"}, {"X-5", -359, "America/New_York"}, {"X-8", -480, "America/Los_Angeles"}, {"X+11", 719, "Australia/Sydney"},
      {"X+12", 720, "UTC"},
  };
  for (const Case& c : cases) {
    // timeZoneFor() takes seconds, hence the factor 60. For X-4, -270 minutes become -16200
    // seconds, or -4.5 hours; cut toward zero that is -4, so New York. In the same way 719 minutes
    // give 11 and Sydney, while 720 give 12, which has no zone here and falls back to UTC.
    // Rounding down instead would turn -270 into -5 and -181 into -4.
    EXPECT_EQ(MeetingService::timeZoneFor(QLatin1String(c.abbreviation), c.offsetMinutes * 60), QLatin1String(c.zone))
        << c.abbreviation << " at " << c.offsetMinutes << " min";
  }
}

TEST_F(MeetingServiceTest, TheRequestsCarryTheZoneOfTheLocalTimeZone) {
  struct Case {
    const char* tz;  // POSIX: the offset's sign is west-positive
    const char* zone;
  };
  // With the sign turned round, MST7 is seven hours behind UTC and SBT-11 eleven hours ahead.
  // IST-5:30 is 330 minutes ahead, cut to 5 hours, which gives UTC.
  const std::vector<Case> cases = {
      {"CEST-2", "Europe/Paris"},  {"WAT-1", "UTC"}, {"IST-5:30", "UTC"}, {"AWST-8", "UTC"}, {"TOT-13", "UTC"},
      {"MST7", "America/Los_Angeles"}, {"SBT-11", "Australia/Sydney"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    // The service was built in SetUp, before this change, so it has to look up the local zone per
    // request and not keep the one it was created under.
    const ScopedTimeZone zone(c.tz);
    service().clearRequests();
    EXPECT_FALSE(fetch().failure);
    const auto requests = focusRequests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0]["query"].toObject()["timeZone"].toString(), QLatin1String(c.zone));
  }
  const ScopedTimeZone sydney("AEST-10");
  service().clearRequests();
  EXPECT_FALSE(fetch().failure);
  ASSERT_EQ(focusRequests().size(), 1);
  EXPECT_EQ(focusRequests()[0]["query"].toObject()["timeZone"].toString(), QStringLiteral("Australia/Sydney"))
      << "the slash reaches the service as it is";
}

TEST_F(MeetingServiceTest, JoiningSendsTheLinkAndZoneAndHandsBackAnyObjectAnswer) {
  const ScopedTimeZone zone("EST5");
  const auto joined = sessiontest::run(meetings->joinMyMeeting(QStringLiteral("https://meet.example.test/xyz")));
  ASSERT_TRUE(joined.value);
  EXPECT_EQ((*joined.value)["success"].toBool(), true);
  // The test service lists the joins it received, which shows what really went over the wire and
  // not only what the caller got back.
  const auto answer = service().request("GET", QStringLiteral("/__control/meetings/joins"));
  const QJsonArray joins = QJsonDocument::fromJson(answer.body)["joins"].toArray();
  ASSERT_EQ(joins.size(), 1);
  EXPECT_EQ(joins[0]["webLink"].toString(), QStringLiteral("https://meet.example.test/xyz"));
  EXPECT_EQ(joins[0]["timeZone"].toString(), QStringLiteral("America/New_York"));

  // An error status with an object body is still an answer.
  ScriptedFault busy;
  busy.method = "POST";
  busy.path = QStringLiteral("/v2/meeting/me/bot/join");
  busy.status = 503;
  busy.body = QJsonObject{{"success", false}, {"error", "bot busy"}};
  // The fault is good for one request, so it is used up before the next one is scripted for the
  // same route.
  busy.times = 1;
  service().scriptFault(busy);
  const auto refused = sessiontest::run(meetings->joinMyMeeting(QStringLiteral("https://meet.example.test/xyz")));
  ASSERT_TRUE(refused.value);
  // Joining treats status differently from fetching events: a 503 with an object body is handed
  // back unchanged, and the caller has to read success itself.
  EXPECT_EQ(*refused.value, (QJsonObject{{"success", false}, {"error", "bot busy"}}));
  EXPECT_FALSE(log.has(QStringLiteral("Error joining meeting: ")));

  // An empty body is not.
  ScriptedFault empty = busy;
  // Method, path and the single use are copied from the fault above. With status 200 it is the
  // body alone that makes this call fail.
  empty.status = 200;
  empty.body = QString();
  service().scriptFault(empty);
  const auto failed = sessiontest::run(meetings->joinMyMeeting(QStringLiteral("https://meet.example.test/xyz")));
  EXPECT_TRUE(failed.failure);
  EXPECT_TRUE(log.has(QStringLiteral("Error joining meeting: ")));
}

}  // namespace
}  // namespace meetingstest
