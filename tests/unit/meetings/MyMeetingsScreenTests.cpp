// "My Meetings" against the fake service: what each row shows on a fixed
// clock, the one-load-at-a-time rule, the error view through refreshes, the
// options menu and the link rule.
#include "MeetingsTest.h"
#include "MyMeetingsTest.h"
#include "ScopedTimeZone.h"

#include "features/meetings/MeetingOptionsMenu.h"
#include "features/meetings/MeetingService.h"
#include "features/meetings/MyMeetingsScreen.h"
#include "widgets/ToastOverlay.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace meetingstest {
namespace {

using app::MyMeetingsScreen;
using testsupport::waitUntil;
using View = MyMeetingsScreen::View;

// The id, provider and name are fixed, since the row cases differ only in their times and the link
// has a default.
app::MeetingEvent event(const QDateTime& start, const QDateTime& end, const QString& link = "https://meet.example.test/x") {
  return {"evt", "google_meet", "Weekly sync", start, end, link};
}

TEST(MyMeetingsRows, BadgeTintAndSecondLineFollowTheClock) {
  // Set before any date is built, as the dates below are in local time and the expected texts
  // contain clock times.
  const ScopedTimeZone zone("UTC0");
  const QDateTime now(QDate(2026, 3, 10), QTime(10, 0));
  // Counts days from the fixed date: at(-1, 10, 0) is 10:00 on March 9.
  const auto at = [](int dayOffset, int h, int m) {
    return QDateTime(QDate(2026, 3, 10).addDays(dayOffset), QTime(h, m));
  };
  using Tint = MyMeetingsScreen::Tint;
  struct Case {
    const char* name;
    app::MeetingEvent event;
    QString badge;
    Tint tint;
    QString when;
  };
  // At 10:00 the event from 09:30 to 10:30 is live. One that starts exactly at 10:00 is neither
  // live nor upcoming, so it has no badge and the past tint. Equal start and end print one time
  // only. Today and tomorrow are named, while other days, yesterday included, show their date.
  const std::vector<Case> cases = {
      {"live", event(at(0, 9, 30), at(0, 10, 30)), "LIVE", Tint::live, "Today at 09:30 - 10:30"},
      {"ended", event(at(0, 8, 0), at(0, 9, 0)), "", Tint::past, "Today at 08:00 - 09:00"},
      {"later today", event(at(0, 16, 5), at(0, 17, 0)), "UPCOMING", Tint::upcoming, "Today at 16:05 - 17:00"},
      {"tomorrow", event(at(1, 11, 0), at(1, 11, 30)), "UPCOMING", Tint::upcoming, "Tomorrow at 11:00 - 11:30"},
      {"two days ahead", event(at(2, 11, 0), at(2, 12, 0)), "UPCOMING", Tint::upcoming, "Mar 12 at 11:00 - 12:00"},
      {"start equals end", event(at(0, 15, 0), at(0, 15, 0)), "UPCOMING", Tint::upcoming, "Today at 15:00"},
      {"starts right now", event(at(0, 10, 0), at(0, 11, 0)), "", Tint::past, "Today at 10:00 - 11:00"},
      {"yesterday", event(at(-1, 10, 0), at(-1, 11, 0)), "", Tint::past, "Mar 9 at 10:00 - 11:00"},
  };
  for (const Case& c : cases) {
    const MyMeetingsScreen::RowView view = MyMeetingsScreen::rowView(c.event, now);
    EXPECT_EQ(view.badge, c.badge) << c.name;
    EXPECT_EQ(view.tint, c.tint) << c.name;
    EXPECT_EQ(view.when, c.when) << c.name;
  }
}

// The menu is 200 wide and keeps 8 from the edge once it has to move: 1000 - 200 - 8 = 792. At 800
// it ends exactly at the edge and stays where it is; at 801 it would cross it and jumps to 792.
TEST(MyMeetingsRows, TheMenuStaysInsideTheWindowsRightEdge) {
  EXPECT_EQ(app::MeetingOptionsMenu::leftFor(950, 1000), 792);
  EXPECT_EQ(app::MeetingOptionsMenu::leftFor(800, 1000), 800);
  EXPECT_EQ(app::MeetingOptionsMenu::leftFor(801, 1000), 792);
}

TEST_F(MyMeetings, ShowsTheServicesListAndDropsARefreshDuringALoad) {
  // The delayed answer keeps the first load running long enough for the refresh to fall into it.
  service().scriptFault(slowFocus());
  MyMeetingsScreen* screen = open();
  EXPECT_EQ(screen->view(), View::loading);
  QCoro::waitFor(screen->refreshMeetings());  // while the first load runs: nothing sent
  ASSERT_TRUE(waitUntil([&] { return screen->view() == View::list; }));
  EXPECT_EQ(focusRequests().size(), 1);
  EXPECT_EQ(trayClearedAt.size(), 1);  // the refresh itself ran, its load was dropped
  testsupport::drainEvents();
  EXPECT_EQ(screen->findChildren<QWidget*>(QRegularExpression("^meetingRow-")).size(), 2);
  auto* badge = screen->findChild<QWidget*>("meetingRow-evt_live")->findChild<QLabel*>("meetingBadge");
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->text(), "LIVE");
  EXPECT_EQ(screen->findChild<QAbstractButton*>("calendarSettingsButton")->text(), "Manage Calendars");
}

// A refresh replaces the events but does not leave the error view; only a retry does. The three
// requests at the end are the failed load, the refresh and the retry.
TEST_F(MyMeetings, TheErrorViewStaysThroughAGoodRefreshUntilRetry) {
  service().scriptFault(slowFocus(500));
  MyMeetingsScreen* screen = open();
  ASSERT_TRUE(waitUntil([&] { return screen->view() == View::error; }));
  EXPECT_TRUE(screen->errorMessage().startsWith("Failed to load meetings: ")) << screen->errorMessage().toStdString();
  QCoro::waitFor(screen->refreshMeetings());
  EXPECT_EQ(screen->view(), View::error);
  EXPECT_EQ(screen->events().size(), 2);  // the data behind it changed
  testsupport::drainEvents();
  auto* retry = screen->findChild<QAbstractButton*>("myMeetingsRetry");
  ASSERT_NE(retry, nullptr);
  retry->click();
  ASSERT_TRUE(waitUntil([&] { return screen->view() == View::list; }));
  EXPECT_EQ(focusRequests().size(), 3);
}

TEST_F(MyMeetings, ReturningToTheForegroundClearsTheTrayCacheBeforeItsRequest) {
  MyMeetingsScreen* screen = open();
  ASSERT_TRUE(waitUntil([&] { return screen->view() == View::list; }));
  // Emits the application's signal directly, so the test does not depend on the window system
  // giving it focus.
  emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  // The load must also have finished, not just been sent: a refresh during a running load is
  // dropped, and the F5 below would then send nothing.
  ASSERT_TRUE(waitUntil([&] { return focusRequests().size() == 2 && !screen->isLoadRunning(); }));
  // The single entry is 1: the cache was cleared once, when only the request of the first load had
  // gone out.
  EXPECT_EQ(trayClearedAt, QList<qsizetype>{1});
  // F5 refreshes as well.
  screen->setFocus();
  QTest::keyClick(screen, Qt::Key_F5);
  ASSERT_TRUE(waitUntil([&] { return focusRequests().size() == 3 && !screen->isLoadRunning(); }));
}

TEST_F(MyMeetings, TheMenuAtARightClickNearTheEdgeAndTheLinkRule) {
  MyMeetingsScreen* screen = open();
  ASSERT_TRUE(waitUntil([&] { return screen->view() == View::list; }));
  testsupport::drainEvents();
  QWidget* row = screen->findChild<QWidget*>("meetingRow-evt_next");
  ASSERT_NE(row, nullptr);
  // The click is meant for x = 950 in the window, ten pixels below the row's top, but mouseClick
  // takes coordinates of the row, so the point is mapped back.
  const QPoint local = row->mapFrom(window.get(), QPoint(950, row->mapTo(window.get(), QPoint(0, 10)).y()));
  QTest::mouseClick(row, Qt::RightButton, {}, local);
  // The menu goes away by itself after a choice, and the QPointer lets the test wait for that
  // without touching a deleted object.
  QPointer<app::MeetingOptionsMenu> menu = window->findChild<app::MeetingOptionsMenu*>();
  ASSERT_NE(menu, nullptr);
  // The same limit as in the leftFor test: a click at 950 puts the card at 792.
  EXPECT_EQ(menu->cardRect().left(), 792);
  EXPECT_EQ(menu->cardRect().width(), 200);
  // "Open meeting" on a file link copies it instead of opening it.
  menu->choose("launch");
  EXPECT_TRUE(launcher.opened.isEmpty());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "file:///etc/passwd");
  EXPECT_TRUE(toastShown("Meeting link copied to clipboard"));
  QTRY_VERIFY(menu.isNull());

  // A web link opens; the bot joins through the service.
  screen->launchMeeting("https://meet.example.test/abc-defg-hij");
  EXPECT_EQ(launcher.opened, QList<QUrl>{QUrl("https://meet.example.test/abc-defg-hij")});
  QCoro::waitFor(screen->joinWithBot(screen->events().first()));
  EXPECT_TRUE(toastShown("Bot joining meeting..."));
  // Asks the service which joins it received, so the check covers the request itself and not only
  // the toast.
  const auto joins = service().request("GET", "/__control/meetings/joins");
  EXPECT_TRUE(joins.body.contains("abc-defg-hij"));
  // The calendar settings page of the web app.
  screen->openCalendarSettings();
  EXPECT_EQ(launcher.opened.last(), QUrl("https://web.vantrel.test/app/#/settings/meetingbot"));
}

TEST_F(MyMeetings, TheEmptyViewSaysWhetherACalendarIsConnected) {
  struct Case {
    const char* name;
    QJsonObject answer;
    QString title;
    QString button;
  };
  // Without a data object nothing counts as connected, so the button offers to connect. A Zoom
  // connection alone is enough to change both the title and the button.
  const std::vector<Case> cases = {
      {"no data object", QJsonObject{}, "No upcoming meetings", "Connect Calendar"},
      {"only zoom", QJsonObject{{"data", QJsonObject{{"isZoomMeetingsConnected", true}}}},
       "No upcoming meetings scheduled", "Manage Calendars"},
  };
  for (const Case& c : cases) {
    // The answer has to be in place before the screen opens, since opening starts the load.
    setFocusAnswer(c.answer);
    MyMeetingsScreen* screen = open();
    ASSERT_TRUE(waitUntil([&] { return screen->view() == View::empty; })) << c.name;
    testsupport::drainEvents();
    EXPECT_EQ(screen->findChild<QLabel*>("myMeetingsEmptyTitle")->text(), c.title) << c.name;
    EXPECT_EQ(screen->findChild<QAbstractButton*>("calendarSettingsButton")->text(), c.button) << c.name;
    // Each case gets its own screen, and the old one is gone before the next answer is set.
    delete screen;
  }
}

}  // namespace
}  // namespace meetingstest

