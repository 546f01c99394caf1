/*
 * Fixture for tests of the meetings screen, built on the signed-in session of its base. SetUp
 * fixes the clock at 10:00 local time, loads two events around that moment and shows the host
 * window. A test then calls open() for a screen over the real meeting service and looks for toasts
 * in the window.
 */
#pragma once

#include "MeetingsTest.h"
#include "TestWait.h"

#include "features/meetings/MeetingService.h"
#include "features/meetings/MyMeetingsScreen.h"
#include "widgets/ToastOverlay.h"

#include <QList>
#include <QWidget>

#include <memory>

namespace meetingstest {

class MyMeetings : public MeetingsTest {
 protected:
  void SetUp() override {
    MeetingsTest::SetUp();
    // Starting at 10:00 keeps both events on today's local date: one runs from 9:50 to 10:20, the
    // other from 11:00 to 11:30.
    time = std::make_unique<sessiontest::VirtualTime>(QDateTime(QDate::currentDate(), QTime(10, 0)).toUTC());
    meetings = std::make_unique<app::MeetingService>(session->client.keychain());
    signInAndLoad();
    const QDateTime now = time->clock.now().toLocalTime();
    setFocusEvents({eventJson("evt_live", now.addSecs(-600), now.addSecs(1200)),
                    eventJson("evt_next", now.addSecs(3600), now.addSecs(5400), "file:///etc/passwd")});
    window->resize(1000, 700);
    window->show();  // its activation passes before a screen opens
    testsupport::drainEvents();
  }
  void TearDown() override {
    // The window goes first because screens opened in it hold a reference to the service.
    window.reset();
    meetings.reset();
    time.reset();
    MeetingsTest::TearDown();
  }
  app::MyMeetingsScreen* open() {
    auto* screen = new app::MyMeetingsScreen({*meetings, launcher, QStringLiteral("https://web.vantrel.test"),
                                         [this] { trayClearedAt.push_back(focusRequests().size()); }},
                                        true, {}, window.get());
    screen->setGeometry(window->rect());
    window->show();
    screen->show();
    return screen;
  }
  // Matches the toast's whole text, since the text is part of the object name.
  bool toastShown(const QString& text) { return window->findChild<app::ToastOverlay*>("toast-" + text) != nullptr; }
  // Delays one focus request by 400 ms; later ones are answered at once. Status 0 leaves the
  // normal answer in place.
  static testsupport::ScriptedFault slowFocus(int status = 0) {
    testsupport::ScriptedFault fault;
    fault.method = "GET";
    fault.path = "/v2/meeting/me/events/focus";
    fault.delayMs = 400;
    fault.status = status;
    fault.times = 1;
    return fault;
  }

  std::unique_ptr<sessiontest::VirtualTime> time;
  std::unique_ptr<app::MeetingService> meetings;
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  QList<qsizetype> trayClearedAt;  // the focus requests seen when the tray's cache was cleared
};

}  // namespace meetingstest
