/*
 * Tests the meeting entry in the tray's menu while the focus request behind it is slow, fails or
 * runs into its deadline. The fixture gives a real tray a recorder in place of the platform's
 * component, and a real meeting service as its source of events. A test scripts the next focus
 * answer, starts or refreshes the tray, then reads the last recorded menu and counts the requests
 * that reached the fake service.
 */
#include "MeetingsTest.h"

#include "features/desktop_integration/SystemTray.h"
#include "features/meetings/MeetingService.h"
#include "services/Preferences.h"
#include "timing/VirtualClock.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace meetingstest {
namespace {

using testsupport::ScriptedFault;

const QString kFocusPath = QStringLiteral("/v2/meeting/me/events/focus");

// Records the menus the tray sets.
class MenuRecorder : public app::TrayComponent {
 public:
  void setIcon(const QString&) override {}
  void setMenu(const app::TrayMenu& items) override { menus << items; }
  void popUpContextMenu() override {}
  void destroy() override {}
  // Returns the label of the first meeting entry in the newest menu, whichever of its three forms
  // it has. At least one menu must have been set, because last() needs a non-empty list.
  QString meetingLabel() const {
    for (const app::TrayMenuItem& item : menus.last()) {
      if (item.key == "meeting_error" || item.key == "no_meetings" || item.key == "next_meeting") return item.label;
    }
    return {};
  }
  QList<app::TrayMenu> menus;
};

// The tray's next-meeting entry over the real meeting client and the fake
// service's focus route, slow or failing.
class TrayNextMeeting : public MeetingsTest {
 protected:
  void SetUp() override {
    MeetingsTest::SetUp();
    signInAndLoad();
    meetings = std::make_unique<app::MeetingService>(session->client.keychain());
    app::SystemTray::Dependencies d;
    // The tray owns the recorder and the fixture keeps a plain pointer to it. That pointer is null
    // until the tray asks for its component and must not be used after the tray is reset.
    d.makeComponent = [this]() -> std::unique_ptr<app::TrayComponent> {
      auto made = std::make_unique<MenuRecorder>();
      menu = made.get();
      return made;
    };
    d.preferences = preferences.get();
    d.isSignedIn = [this] { return session->client.initializeToken(); };
    d.fetchMeetings = [this] { return meetings->getFocusOnlineEvents(); };
    d.exit = [](int) {};
    tray = std::make_unique<app::SystemTray>(std::move(d));
  }
  void TearDown() override {
    // The tray goes first: its callbacks reach into the meeting service and the session.
    tray.reset();
    meetings.reset();
    MeetingsTest::TearDown();
  }
  // The fault serves one request, so the request after it gets the normal answer. Status 0 changes
  // only the delay, not the answer.
  void scriptFocus(int status, int delayMs) {
    ScriptedFault fault;
    fault.method = "GET";
    fault.path = kFocusPath;
    fault.status = status;
    fault.delayMs = delayMs;
    fault.times = 1;
    service().scriptFault(fault);
  }

  std::unique_ptr<app::Preferences> preferences = app::Preferences::inMemory();
  std::unique_ptr<app::MeetingService> meetings;
  std::unique_ptr<app::SystemTray> tray;
  MenuRecorder* menu = nullptr;
};

TEST_F(TrayNextMeeting, ASlowAnswerNeverHoldsTheMenuAndAFailureOffersARetry) {
  const QDateTime start = QDateTime::currentDateTime().addSecs(3600);
  setFocusEvents(QJsonArray{eventJson("evt_1", start, start.addSecs(1800))});
  scriptFocus(0, 2000);

  // Not awaited, because the first menu has to be seen while the answer is still two seconds away.
  auto starting = tray->initialize();
  testsupport::drainEvents();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->menus.size(), 1) << "the menu is there before the slow answer";
  auto push = tray->setScreenRecordingMode(true);
  // This wait is meant to run out: 500 ms pass while the answer needs 2000.
  testsupport::waitUntil([&] { return tray->isInitialized(); }, 500);
  EXPECT_FALSE(tray->isInitialized()) << "still waiting for the answer";
  ASSERT_TRUE(testsupport::waitUntil([&] { return tray->isInitialized(); }, 6000));
  EXPECT_TRUE(menu->meetingLabel().endsWith(" - Weekly sync")) << menu->meetingLabel().toStdString();
  EXPECT_EQ(focusRequests().size(), 1);
  // The entry is found by position, so an item added or moved ahead of index 14 changes what this
  // checks.
  const QString shown = menu->menus.last()[14].key;
  EXPECT_EQ(shown, "stop_recording") << "the menu set after the answer has the state pushed meanwhile";

  // Cached: a rebuild within five minutes asks nothing.
  QCoro::waitFor(tray->refreshContextMenu());
  EXPECT_EQ(focusRequests().size(), 1);

  // A failure after the cache is cleared: the retry entry, then its retry.
  tray->clearMeetingsCache();
  scriptFocus(503, 0);
  QCoro::waitFor(tray->refreshContextMenu());
  EXPECT_EQ(menu->meetingLabel(), "Meeting Error - Tap to retry");
  EXPECT_EQ(focusRequests().size(), 2);
  for (const app::TrayMenuItem& item : menu->menus.last()) {
    if (item.key == "meeting_error") tray->onTrayMenuItemClick(item);
  }
  ASSERT_TRUE(testsupport::waitUntil([&] { return menu->meetingLabel().endsWith(" - Weekly sync"); }));
  EXPECT_EQ(focusRequests().size(), 3);
}

TEST_F(TrayNextMeeting, AnAnswerThatNeverComesEndsAtItsDeadlineAndTheNextBuildAsksAgain) {
  timing::VirtualClock clock;
  // The time-out now follows this clock, so the test steps through it without waiting in real
  // time.
  timing::Clock::setCurrent(&clock);
  scriptFocus(0, 60000);
  auto starting = tray->initialize();
  // The request has to be out before the clock moves, so that the whole time-out is still ahead of
  // it.
  ASSERT_TRUE(testsupport::waitUntil([&] { return focusRequests().size() == 1; }));
  // One second short of the deadline the tray must still be waiting; the second added below ends
  // it.
  clock.advance(app::MeetingService::kFocusTimeout - std::chrono::seconds(1));
  testsupport::drainEvents();
  EXPECT_FALSE(tray->isInitialized());
  clock.advance(std::chrono::seconds(1));
  EXPECT_TRUE(testsupport::waitUntil([&] { return tray->isInitialized(); }, 3000));
  EXPECT_EQ(menu->meetingLabel(), "Meeting Error - Tap to retry");

  // The failure was not cached, so this build sends a second request. The scripted delay is used
  // up and no events were set, hence the empty entry.
  QCoro::waitFor(tray->refreshContextMenu());
  EXPECT_EQ(focusRequests().size(), 2);
  EXPECT_EQ(menu->meetingLabel(), "No upcoming meetings");
  // The clock is a local of this test and must not stay installed after it.
  timing::Clock::setCurrent(nullptr);
}

}  // namespace
}  // namespace meetingstest
