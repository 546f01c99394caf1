// The "Meeting Notifications" settings: the row's subtitle and presence by
// the two flags, the screen's sections over the two holders, muting from the
// chips, and the calendar connect line.
#include "MeetingsTest.h"

#include "features/meetings/CalendarEventNotificationProvider.h"
#include "features/meetings/CalendarEventNotificationService.h"
#include "features/meetings/MeetingDetectionProvider.h"
#include "features/meetings/MeetingDetectionScreen.h"
#include "features/meetings/MeetingDetectionSection.h"
#include "features/meetings/MeetingDetectionService.h"
#include "features/meetings/MeetingService.h"
#include "features/settings/DesktopSettingsPanel.h"
#include "features/shell/SettingsHostSetup.h"
#include "widgets/settings_kit/SettingsSwitch.h"
#include "services/FeatureFlagsService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace meetingstest {
namespace {

using app::FeatureFlagKey;
using testsupport::waitUntil;

// Setup comes in two stages. SetUp scripts the runner's answers and makes the services; start()
// sets the flags and the focus answer, signs in, and only then builds the two holders and the
// screen. A test that needs other runner answers must change them before it calls start(), because
// the holders load as soon as they are built.
class MeetingSettingsScreen : public MeetingsTest {
 protected:
  void SetUp() override {
    MeetingsTest::SetUp();
    // Slack is the one muted app and Zoom the one known app, so by default the chips read "Slack"
    // and the add menu offers "Zoom".
    meetingRunner->answers = {{"isEnabled", true},
                              {"isMonitoring", false},
                              {"getDisabledApps", QStringList{"Slack"}},
                              {"getKnownMeetingApps", QVariantMap{{"meetingApps", QStringList{"Zoom"}},
                                                                  {"browsers", QStringList{}}}}};
    calendarRunner->answers["isCalendarNotificationsEnabled"] = false;
    detection = std::make_unique<app::MeetingDetectionService>(session->messenger.app());
    meetingEvents = std::make_unique<app::MeetingService>(session->client.keychain());
    reminders = std::make_unique<app::CalendarEventNotificationService>(session->messenger.app(), *meetingEvents,
                                                                         session->analytics);
  }
  void TearDown() override {
    // Reverse order of construction: the screen was given the holders, the holders the services,
    // and reminders was given meetingEvents. All of them must go before the base TearDown, since
    // they were built on parts of the session.
    screen.reset();
    calendar.reset();
    meetings.reset();
    reminders.reset();
    meetingEvents.reset();
    detection.reset();
    MeetingsTest::TearDown();
  }

  // The flags and the calendar connection are fixed before sign-in and before the holders exist,
  // so that their first load already works with the values of the test.
  void start(bool meetingFlag, bool calendarFlag, bool calendarConnected) {
    flags.values[FeatureFlagKey::featureMeetingDetection] = meetingFlag;
    flags.values[FeatureFlagKey::featureCalendarEventNotifications] = calendarFlag;
    setFocusEvents(QJsonArray(), calendarConnected);
    signInAndLoad();
    meetings = std::make_unique<app::MeetingDetectionProvider>(session->appState, &flags, *detection);
    calendar = std::make_unique<app::CalendarEventNotificationProvider>(session->appState, &flags, *reminders,
                                                                        *meetingEvents, session->analytics);
    // Both holders load asynchronously. Waiting here means that the screen is first laid out from
    // loaded state, so tests can look up its cards right after start().
    ASSERT_TRUE(waitUntil([this] { return !meetings->isLoading() && !calendar->isLoading(); }));
    screen = std::make_unique<app::MeetingDetectionScreen>(services(), true, [] {});
    screen->resize(700, 600);
    screen->show();
    settle(30);
  }
  // Dereferences both holders, so it may be called only after start() has built them. The last
  // value is the web base address that the connect line extends.
  app::MeetingDetectionScreen::Services services() {
    return {*meetings, *calendar, flagService, session->analytics, browser, QStringLiteral("http://127.0.0.1:9/web")};
  }
  // Returns null when the screen has no such child, which is how the tests check that a card is
  // absent. Look widgets up again after a change instead of keeping the pointer, because a rebuild
  // of the screen deletes them.
  template <typename T = QWidget>
  T* find(const char* name) const {
    return screen->findChild<T*>(QString::fromLatin1(name));
  }
  // Reads the app names from the accessible names of the chips, so an empty list means that no app
  // is shown as muted.
  QStringList chips() const {
    QStringList names;
    for (QWidget* chip : screen->findChildren<QWidget*>(QStringLiteral("appChip"))) names << chip->accessibleName();
    return names;
  }

  // The flags belong to the base class and so already exist when this initialiser takes their
  // address.
  app::FeatureFlagsService flagService{&flags};
  sessionit::RecordingLauncher browser;
  std::unique_ptr<app::MeetingDetectionService> detection;
  std::unique_ptr<app::MeetingService> meetingEvents;
  std::unique_ptr<app::CalendarEventNotificationService> reminders;
  std::unique_ptr<app::MeetingDetectionProvider> meetings;
  std::unique_ptr<app::CalendarEventNotificationProvider> calendar;
  std::unique_ptr<app::MeetingDetectionScreen> screen;
};

}  // namespace

// The row is available when at least one flag is on. The subtitle depends on its two arguments
// alone, so even the last case, where the row is not available, has a text.
TEST(MeetingDetectionSectionRow, SubtitleAndPresenceFollowTheTwoFlags) {
  struct Case {
    bool meeting, calendar;
    const char* subtitle;
  };
  const Case cases[] = {{true, true, "Auto-detect calls and calendar reminders"},
                        {true, false, "Auto-detect calls and muted apps"},
                        {false, true, "Calendar event reminders"},
                        {false, false, "Meeting notification settings"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subtitle);
    FixedFlags flags;
    flags.values[FeatureFlagKey::featureMeetingDetection] = c.meeting;
    flags.values[FeatureFlagKey::featureCalendarEventNotifications] = c.calendar;
    const app::FeatureFlagsService service(&flags);
    EXPECT_EQ(app::MeetingDetectionSection::subtitle(c.meeting, c.calendar), QString::fromLatin1(c.subtitle));
    EXPECT_EQ(app::MeetingDetectionSection::isAvailable(service), c.meeting || c.calendar);
  }
}

TEST(MeetingDetectionSectionRow, TheRowSitsFlushInItsCardLikeTheOtherSettingsRows) {
  // The other settings cards give their rows the card's full width; an inset
  // here shifts this row's icon and title off the column of the rest.
  FixedFlags flags;
  flags.values[FeatureFlagKey::featureCalendarEventNotifications] = true;
  const app::FeatureFlagsService service(&flags);
  app::MeetingDetectionSection section(service, true, [] {});
  // Position and width mean something only after a layout pass, so the section gets a fixed width
  // and is shown before the row is measured.
  section.resize(600, section.sizeHint().height());
  section.show();
  auto* row = section.findChild<QWidget*>(QStringLiteral("meetingNotificationsRow"));
  ASSERT_NE(row, nullptr);
  QWidget* card = row->parentWidget();
  // The row's x is relative to the card, as is the card's contents rectangle, so the two can be
  // compared without mapping.
  EXPECT_EQ(row->x(), card->contentsRect().left());
  EXPECT_EQ(row->width(), card->contentsRect().width());
}

TEST_F(MeetingSettingsScreen, WithOnlyTheCalendarFlagOnlyTheCalendarSectionShowsAndWithoutACalendarItCannotBeSwitched) {
  start(false, true, false);
  EXPECT_EQ(find("meetingNotificationsCard"), nullptr);
  EXPECT_EQ(find("mutedAppsCard"), nullptr);
  ASSERT_NE(find("calendarRemindersCard"), nullptr);
  auto* toggle = find<app::SettingsSwitch>("calendarSwitch");
  ASSERT_NE(toggle, nullptr);
  // The switch is present but disabled: the flag brings the section, the missing calendar
  // connection blocks the switch.
  EXPECT_FALSE(toggle->isEnabled());
  ASSERT_NE(find("connectCalendarLine"), nullptr);

  // The connect line: analytics, the meeting-bot page, and a fresh look at the connection at once.
  const qsizetype before = focusRequests().size();
  screen->connectCalendar();
  ASSERT_EQ(browser.opened.size(), 1);
  EXPECT_EQ(browser.opened.first().toString(), "http://127.0.0.1:9/web/app/#/settings/meetingbot");
  EXPECT_TRUE(session->analyticsClient->events.contains("calendar-connect-clicked"));
  EXPECT_TRUE(waitUntil([&] { return focusRequests().size() > before; }));
}

TEST_F(MeetingSettingsScreen, MutedAppsFollowTheSwitchAndChipsUnmuteThroughTheRunner) {
  start(true, false, true);
  EXPECT_EQ(find("calendarRemindersCard"), nullptr);
  auto* toggle = find<app::SettingsSwitch>("meetingDetectionSwitch");
  ASSERT_NE(toggle, nullptr);
  EXPECT_TRUE(toggle->isChecked());
  ASSERT_NE(find("mutedAppsCard"), nullptr);
  EXPECT_EQ(chips(), QStringList{"Slack"});
  EXPECT_NE(find("addAppButton"), nullptr);

  // The chip's remove icon unmutes through the runner; the list shown is the runner's.
  meetingRunner->onCall = [this](const FakeRunnerChannel::Call& call) {
    if (call.method == QLatin1String("enableAppNotifications")) meetingRunner->answers["getDisabledApps"] = QStringList{};
  };
  // Only one app is muted, so the first remove button found is Slack's.
  find<QAbstractButton>("appChipRemove")->click();
  ASSERT_TRUE(waitUntil([this] { return chips().isEmpty(); }));
  EXPECT_EQ(meetingRunner->count("enableAppNotifications"), 1);

  // Detection off: the muted apps go; on again: they come back.
  find<app::SettingsSwitch>("meetingDetectionSwitch")->click();
  // The holder changes first and the screen follows, so each is waited for in turn. The switch is
  // looked up afresh for the second click, as the rebuild may have replaced it.
  ASSERT_TRUE(waitUntil([this] { return !meetings->isEnabled(); }));
  ASSERT_TRUE(waitUntil([this] { return find("mutedAppsCard") == nullptr; }));
  find<app::SettingsSwitch>("meetingDetectionSwitch")->click();
  ASSERT_TRUE(waitUntil([this] { return find("mutedAppsCard") != nullptr; }));
}

// A holder notification while the "Add app" menu is open must not delete the
// menu or its button under it: the screen rebuilds once the menu has closed.
TEST_F(MeetingSettingsScreen, AHolderChangeWhileTheAddMenuIsOpenRebuildsAfterItCloses) {
  start(true, false, true);
  // A QPointer turns null when its button is deleted, which makes the moment of the rebuild
  // visible to the test.
  QPointer<QPushButton> add = find<QPushButton>("addAppButton");
  ASSERT_TRUE(add);
  QStringList offered;
  bool buttonAliveWhileOpen = false;
  // The click further down blocks in the menu's own event loop, so the steps to take while the
  // menu is open have to be queued beforehand.
  QTimer::singleShot(0, screen.get(), [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu) {
      for (QAction* action : menu->actions()) offered << action->text();
    }
    // Sent by hand with no change of state behind it: the notification alone has to cause the
    // later rebuild.
    emit meetings->changed();
    // The 50 ms give a premature rebuild time to delete the button before it is checked. Closing
    // the popup then lets the blocked click return.
    QTimer::singleShot(50, screen.get(), [&] {
      buttonAliveWhileOpen = !add.isNull();
      if (QWidget* open = QApplication::activePopupWidget()) open->close();
    });
  });
  add->click();  // runs the menu until the timer closes it
  EXPECT_EQ(offered, QStringList{"Zoom"});
  EXPECT_TRUE(buttonAliveWhileOpen) << "no rebuild while the menu was open";
  ASSERT_TRUE(waitUntil([&] { return add.isNull(); })) << "the rebuild came after the menu closed";
  EXPECT_NE(find("addAppButton"), nullptr);
  EXPECT_EQ(chips(), QStringList{"Slack"});
}

TEST_F(MeetingSettingsScreen, NothingToMuteReadsNoAppsAvailableAndTheSettingsPanelLeadsToTheScreen) {
  meetingRunner->answers["getDisabledApps"] = QStringList{};
  // With neither a muted nor a known app there is nothing to list or to add, and the screen shows
  // its placeholder instead.
  meetingRunner->answers["getKnownMeetingApps"] = QVariantMap{{"meetingApps", QStringList{}}, {"browsers", QStringList{}}};
  start(true, true, true);
  ASSERT_NE(find("noAppsAvailable"), nullptr);
  EXPECT_EQ(find("connectCalendarLine"), nullptr);
  // The counterpart of the unconnected case: with a connected calendar the switch can be used and
  // the connect line is gone.
  EXPECT_TRUE(find<app::SettingsSwitch>("calendarSwitch")->isEnabled());

  app::DesktopSettingsPanel panel(app::librarySettingsHost(session->library), services());
  ASSERT_NE(panel.findChild<QWidget*>("meetingNotificationsRow"), nullptr);
  // An empty route stands for the settings list; opening a row's page sets the route.
  EXPECT_TRUE(panel.currentRoute().isEmpty());
  static_cast<QAbstractButton*>(panel.findChild<QWidget*>("meetingNotificationsRow"))->click();
  EXPECT_EQ(panel.currentRoute(), "/meeting-detection");
  EXPECT_NE(panel.findChild<QWidget*>("meetingDetectionScreen"), nullptr);
  // The page's header goes back to the list.
  static_cast<QAbstractButton*>(panel.findChild<QWidget*>("glassHeaderBack"))->click();
  EXPECT_TRUE(panel.currentRoute().isEmpty());

  // Asked for from the runner's panels: the settings open on the page.
  session->library.showSettings(QStringLiteral("/meeting-detection"));
  app::DesktopSettingsPanel opened(app::librarySettingsHost(session->library), services());
  EXPECT_EQ(opened.currentRoute(), "/meeting-detection");
}

TEST_F(MeetingSettingsScreen, WithBothFlagsOffTheSettingsPanelHasNoMeetingRow) {
  // The calendar is connected here, which shows that a connection alone does not bring the row;
  // one of the flags is needed.
  start(false, false, true);
  app::DesktopSettingsPanel panel(app::librarySettingsHost(session->library), services());
  EXPECT_EQ(panel.findChild<QWidget*>("meetingNotificationsRow"), nullptr);
}

}  // namespace meetingstest
