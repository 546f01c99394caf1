/*
 * Prepares the session for the meeting tests and scripts what the fake service and the fake runner
 * answer. The session has to exist before the two runner channels, which attach to its messenger,
 * and the channels are dropped before it ends. Focus answers are set through a control request to
 * the service, so it must be running by then.
 */
#include "MeetingsTest.h"

#include "engine/ChannelNames.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace meetingstest {

void MeetingsTest::SetUp() {
  SessionIntegrationTest::SetUp();
  meetingRunner = std::make_unique<FakeRunnerChannel>(session->messenger, engine::channels::kMeetingDetection);
  calendarRunner = std::make_unique<FakeRunnerChannel>(session->messenger, engine::channels::kCalendarEvents);
}

void MeetingsTest::TearDown() {
  meetingRunner.reset();
  calendarRunner.reset();
  SessionIntegrationTest::TearDown();
}

void MeetingsTest::signInAndLoad() {
  QCoro::waitFor(session->client.saveToken(demoToken()));
  ASSERT_TRUE(QCoro::waitFor(session->appState.getInitialData()));
  ASSERT_EQ(session->appState.status(), app::RequestStatus::succeeded);
  // Forgets the requests of sign-in and loading, so that tests count only their own.
  service().clearRequests();
}

void MeetingsTest::setFocusAnswer(const QJsonObject& body) {
  const QByteArray json = QJsonDocument(body).toJson();
  const auto answer = service().request("PUT", QStringLiteral("/__control/meetings/focus"), json,
                                        {{"Content-Type", "application/json"}});
  ASSERT_EQ(answer.status, 200) << answer.body.constData();
}

void MeetingsTest::setFocusEvents(const QJsonArray& events, bool calendarConnected) {
  // Only the Google connection varies; with false, no provider is connected at all.
  setFocusAnswer(QJsonObject{{"data", QJsonObject{{"isGoogleCalendarConnected", calendarConnected},
                                                  {"isMicrosoftCalendarConnected", false},
                                                  {"isZoomMeetingsConnected", false},
                                                  {"events", events}}}});
}

QJsonObject MeetingsTest::eventJson(const QString& id, const QDateTime& start, const QDateTime& end,
                                    const QString& webLink) {
  // Times go out in UTC with milliseconds: 10:00 at UTC+2 becomes 08:00:00.000Z.
  return QJsonObject{{"eventId", id},
                     {"provider", "google_meet"},
                     {"name", "Weekly sync"},
                     {"startDateTime", start.toUTC().toString(Qt::ISODateWithMs)},
                     {"endDateTime", end.toUTC().toString(Qt::ISODateWithMs)},
                     {"webLink", webLink}};
}

}  // namespace meetingstest
