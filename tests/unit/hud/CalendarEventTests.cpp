// Calendar reminders on virtual time (offscreen): which events are offered,
// the panel's countdown, its icon and size, and what each of the user's
// choices opens and tells the app.
#include "TestWait.h"

#include "engine/BinaryMessenger.h"
#include "engine/MethodChannel.h"
#include "runner/channels/CalendarEventsChannel.h"
#include "runner/hud/CalendarEventHUD.h"
#include "runner/hud/CalendarEventHUDView.h"
#include "runner/hud/HUDActionButton.h"
#include "runner/hud/HUDControlButton.h"
#include "runner/hud/HUDFloatingPanel.h"
#include "runner/hud/HUDMenuButton.h"
#include "runner/hud/HUDPromptSound.h"
#include "platform/sound_effect/SoundEffect.h"
#include "runner/meetings/CalendarEventNativeService.h"
#include "runner/support/ScreenSpace.h"
#include "runner/support/RunnerLog.h"
#include "runner/support/RunnerSettings.h"
#include "timing/VirtualClock.h"

#include "TextFaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace std::chrono_literals;

// One call that reached the app's end of the method channel. The handler in connectApp stores the
// name and the arguments, so a test can check them after the panel that caused the call is gone.
struct Heard {
  QString method;
  QVariantMap arguments;
};

// Runs the real service with its outside world replaced: time is virtual, links go into a list
// instead of a browser, and the app is a handler on an in-process messenger. Tests ask for an
// event, drain the event queue, act on the panel's view, drain again, and then compare what was
// opened, raised, heard and stored in the settings.
class CalendarEventTest : public ::testing::Test {
 public:
  // Moves only when a test advances it, so the fifteen-second countdown and the one-hour memory
  // cost no real waiting.
  timing::VirtualClock clock;
  runner::RunnerSettings settings;
  QStringList opened;
  // The answer of the fake link opener. Set to false, it plays a machine where nothing takes the
  // link; the opener still records the URL it was given.
  bool browserTakesLinks = true;
  // Counts the calls of the environment's second callback. The tests expect one for a recording
  // choice or for the settings entry, and none for a plain join.
  int raised = 0;
  std::unique_ptr<runner::CalendarEventNativeService> service;
  engine::BinaryMessenger messenger;
  // Null until connectApp runs, so a test that leaves it out exercises the service with nobody
  // listening.
  std::unique_ptr<runner::CalendarEventsChannel> channel;
  std::vector<Heard> heard;

  CalendarEventTest() {
    // Installed before the service is made, so that nothing the service builds can start on
    // another clock.
    timing::Clock::setCurrent(&clock);
    // Both callbacks capture the fixture, so the service must be gone before the fixture's members
    // are.
    service = std::make_unique<runner::CalendarEventNativeService>(
        settings, runner::CalendarEventNativeService::Environment{[this](const QUrl& url) {
                                                                    opened.append(url.toString());
                                                                    return browserTakesLinks;
                                                                  },
                                                                  [this] { ++raised; }});
    service->setEnabled(true);
  }
  ~CalendarEventTest() override {
    // The channel was built on a reference to the service, so it goes first. The queue is then
    // drained while the virtual clock is still current. The clock pointer is cleared last, because
    // the clock is a member of this fixture and the pointer would dangle afterwards.
    channel.reset();
    service.reset();
    settle();
    timing::Clock::setCurrent(nullptr);
  }
  // Shows the event and makes the panel's choice; false when no panel came.
  bool showAndChoose(const char* id, const char* link, const std::function<void(runner::CalendarEventHUDView&)>& choose) {
    service->showEvent(event(id, link));
    settle();
    if (!service->calendarHUD()) return false;
    // Puts the view in the state it has when a user clicks, with the pointer over the panel.
    service->calendarHUD()->view().setHovering(true);
    choose(service->calendarHUD()->view());
    settle();
    return true;
  }
  void connectApp() {
    // The runner's end and the app's end of one messenger are joined by the channel name. Calls
    // made before this point are not recorded, so tests that check heard connect first.
    channel = std::make_unique<runner::CalendarEventsChannel>(messenger.runner(), *service);
    // This MethodChannel is a temporary, gone at the end of the statement, yet the handler has to
    // go on receiving calls for the rest of the test. It captures the fixture, like the callbacks
    // above.
    engine::MethodChannel(messenger.app(), QStringLiteral("io.vantrel.app.calendar_events"))
        .setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
          heard.push_back({call.method, call.arguments.toMap()});
          result.success();
        });
  }
  // Shows and hides are queued rather than done in the call, so a test has to drain the queue
  // before it looks at calendarHUD() or at what the app heard.
  static void settle() { testsupport::drainEvents(); }
  // Title, time range and platform are fixed, so tests vary only the id and the link. The fields
  // are filled by position, so reordering the fields of Event would mix up these texts without a
  // compile error.
  static runner::CalendarEventNativeService::Event event(const char* id, const char* link = "https://meet.example.test/x") {
    return {QString::fromLatin1(id), QStringLiteral("Weekly sync"), QStringLiteral("10:00 - 10:30"), QString::fromLatin1(link),
            QStringLiteral("Zoom")};
  }
  QString shownId() const { return service->shownEvent() ? service->shownEvent()->eventId : QString(); }
  // Writes the two settings as a past dismissal would leave them. The time is stored in seconds as
  // a double, hence the division of the clock's milliseconds by 1000. A negative age lies ahead of
  // now: -120 gives a dismissal two minutes in the future.
  void dismissedAgo(const char* id, double seconds) {
    settings.setValue("calendarEventDismissedEventId", QString::fromLatin1(id));
    settings.setValue("calendarEventDismissTime", double(clock.now().toMSecsSinceEpoch()) / 1000.0 - seconds);
  }
  // Names in order of arrival, so one list comparison checks which calls came, how many and in
  // what order.
  QStringList heardMethods() const {
    QStringList names;
    for (const auto& h : heard) names.append(h.method);
    return names;
  }
};

// The boundary belongs to the shown side: at 3599 s the event is withheld, at 3600 s it is
// offered. An expired memory is erased from both settings, while showing a different event leaves
// the memory of e1 alone. A dismissal dated in the future still withholds its event.
TEST_F(CalendarEventTest, ADismissedEventStaysAwayForOneHour) {
  const struct {
    const char* name;
    double dismissedSecondsAgo;
    const char* asked;
    bool shown;
    bool memoryKept;
  } cases[] = {
      {"3599 s ago", 3599, "e1", false, true},
      {"3600 s ago", 3600, "e1", true, false},
      {"another event", 10, "e2", true, true},
      {"a dismissal in the future", -120, "e1", false, true},
  };
  for (const auto& c : cases) {
    // Removes the panel of the row before, which would otherwise make calendarHUD() non-null in a
    // row that expects none. The dismissal is written after the hide, so each row starts from its
    // own values.
    service->hideEvent();
    settle();
    dismissedAgo("e1", c.dismissedSecondsAgo);
    service->showEvent(event(c.asked));
    settle();
    EXPECT_EQ(service->calendarHUD() != nullptr, c.shown) << c.name;
    EXPECT_EQ(settings.contains("calendarEventDismissedEventId"), c.memoryKept) << c.name;
    EXPECT_EQ(settings.contains("calendarEventDismissTime"), c.memoryKept) << c.name;
  }
}

TEST_F(CalendarEventTest, AShownEventPlaysThePromptSoundFromAFolderOfItsOwn) {
  // The counter is shared by the whole process and earlier tests may have raised it, so only the
  // difference counts.
  const int before = runner::HUDPromptSound::playCount();
  service->showEvent(event("e1"));
  settle();
  ASSERT_NE(service->calendarHUD(), nullptr);
  EXPECT_EQ(runner::HUDPromptSound::playCount(), before + 1);
  // The sound's file: written once, in a fresh folder open to this user alone.
  const QString file = runner::HUDPromptSound::soundFile();
  ASSERT_FALSE(file.isEmpty());
  const QFileInfo folder(QFileInfo(file).absolutePath());
  EXPECT_NE(folder.absoluteFilePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
  // Permissions read through a link would be those of its target, so the folder itself has to be a
  // real one for the next check to mean anything.
  EXPECT_FALSE(folder.isSymLink());
  // Keeps only the six group and other bits and expects none of them set. A folder with mode 0700
  // gives 0 here, while 0750 would leave the group's read and execute bits.
  EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::WriteOther | QFile::ExeOther),
            QFileDevice::Permissions());
  QFile wav(file);
  ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
  // A WAV file starts with these four bytes, so an empty or cut-off file fails here.
  EXPECT_TRUE(wav.read(4) == "RIFF");
  EXPECT_EQ(runner::HUDPromptSound::soundFile(), file) << "one file for the process";
}

// The player is a module loaded at the first play: without it the sound is
// skipped with the reason and the program goes on. A fresh child process:
// the module is looked for once a process.
TEST(HUDPromptSoundTest, AMissingPlayerModuleSkipsTheSoundWithItsReason) {
  // The threadsafe style starts the test program anew for the child. A plain fork would inherit
  // the parent's state, including a module the parent has already looked for.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child sets the path before its first play, and that play has to return normally. The
  // second, direct call fetches the reason and prints it to stderr, where the parent matches it as
  // a regular expression, hence the escaped parentheses. Exit code 0 means that nothing was
  // played; a play gives 1 and fails the test.
  EXPECT_EXIT(
      {
        qputenv("VANTREL_SOUND_EFFECT_LIBRARY", "/nonexistent/libVantrelSoundEffect.so");
        runner::HUDPromptSound::play();
        QString error;
        const bool played = sound_effect::SoundEffect::play(runner::HUDPromptSound::soundFile(), &error);
        std::fprintf(stderr, "%s\n", qPrintable(error));
        std::_Exit(played ? 1 : 0);
      },
      testing::ExitedWithCode(0), "sound effect module not found \\(looked for /nonexistent/libVantrelSoundEffect.so\\)");
}

// The steps build on each other: the same event again, another event, two requests in one turn,
// and the service switched off.
TEST_F(CalendarEventTest, OnePanelAtATimeInCallOrder) {
  service->showEvent(event("e1"));
  settle();
  runner::CalendarEventHUD* first = service->calendarHUD();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->panel().isVisible());
  clock.advance(5s);
  service->showEvent(event("e1"));
  settle();
  EXPECT_EQ(service->calendarHUD(), first) << "the same event keeps its panel";
  // Five of the fifteen seconds are gone, so 10/15, about 0.67, is left. A countdown restarted by
  // the second request would read 1.0.
  EXPECT_NEAR(first->dismissProgress(), 10.0 / 15.0, 0.01) << "and its countdown";

  service->showEvent(event("e2"));
  settle();
  EXPECT_EQ(shownId(), QStringLiteral("e2")) << "another event replaces it";

  service->hideEvent();
  settle();
  // No settle between the two calls, so both are made before any panel exists, and then the first
  // one wins. Above, e2 came when e1 was already on screen and replaced it.
  service->showEvent(event("e3"));
  service->showEvent(event("e4"));  // the same turn
  settle();
  EXPECT_EQ(shownId(), QStringLiteral("e3")) << "the first queued show wins";

  // Switching off removes the panel on screen as well as refusing later events.
  service->setEnabled(false);
  settle();
  EXPECT_EQ(service->calendarHUD(), nullptr);
  service->showEvent(event("e5"));
  settle();
  EXPECT_EQ(service->calendarHUD(), nullptr) << "off: never shown";
}

// Each row's name doubles as its event id, so the rows never repeat an event. A refused link is
// still reported to the app, whole and with linkOpened false. Raising depends on the choice and
// not on the link: the smb row expects one raise although nothing was opened.
TEST_F(CalendarEventTest, JoinsOpenHttpsLinksOnlyAndTellTheApp) {
  connectApp();
  const struct {
    const char* name;
    const char* link;
    std::function<void(runner::CalendarEventHUDView&)> choose;
    const char* method;
    const char* recordingType;
    bool opened;
    int raised;
  } cases[] = {
      {"join", "https://meet.example.test/a", [](auto& v) { v.onJoinMeeting(); }, "calendarMeetingJoined", nullptr, true, 0},
      {"join and record the screen", "https://meet.example.test/b",
       [](auto& v) { v.recordScreenButton().click(); }, "calendarMeetingJoinedAndRecord", "screen", true, 1},
      {"join and record audio", "https://meet.example.test/c", [](auto& v) { v.recordAudioButton().click(); },
       "calendarMeetingJoinedAndRecord", "audio", true, 1},
      {"a file link", "file:///etc/passwd", [](auto& v) { v.onJoinMeeting(); }, "calendarMeetingJoined", nullptr, false, 0},
      {"an smb link", "smb://server/share", [](auto& v) { v.recordScreenButton().click(); },
       "calendarMeetingJoinedAndRecord", "screen", false, 1},
      {"plain http", "http://meet.example.test/d", [](auto& v) { v.onJoinMeeting(); }, "calendarMeetingJoined", nullptr, false, 0},
  };
  for (const auto& c : cases) {
    // One fixture serves all rows, so the records of the row before are cleared.
    heard.clear();
    opened.clear();
    raised = 0;
    service->showEvent(event(c.name, c.link));
    settle();
    ASSERT_NE(service->calendarHUD(), nullptr) << c.name;
    // This reference is good only until the choice has been settled, because the panel is expected
    // to be gone after it.
    auto& view = service->calendarHUD()->view();
    view.setHovering(true);
    c.choose(view);
    settle();
    EXPECT_EQ(opened.size(), c.opened ? 1 : 0) << c.name;
    EXPECT_EQ(raised, c.raised) << c.name;
    // Fatal on failure, since the checks below index the first entry.
    ASSERT_EQ(heard.size(), 1u) << c.name;
    EXPECT_EQ(heard[0].method, c.method) << c.name;
    EXPECT_EQ(heard[0].arguments.value("eventId"), QString::fromLatin1(c.name)) << c.name;
    EXPECT_EQ(heard[0].arguments.value("webLink"), QString::fromLatin1(c.link)) << c.name;
    EXPECT_EQ(heard[0].arguments.value("linkOpened"), c.opened) << c.name;
    // A null recordingType in the table expects an empty text. toString() on an invalid QVariant
    // gives that too, so a missing argument and an empty one both pass.
    EXPECT_EQ(heard[0].arguments.value("recordingType").toString(), QString::fromLatin1(c.recordingType ? c.recordingType : ""))
        << c.name;
    EXPECT_EQ(service->calendarHUD(), nullptr) << c.name << ": the panel goes";
    // A stored dismissal would withhold the same event for an hour.
    EXPECT_FALSE(settings.contains("calendarEventDismissedEventId")) << c.name << ": a join is not a dismissal";
  }
}

// The sink lambdas capture nothing, so the lines they collect live in a function-local static. It
// outlasts a single test, which is why each case clears it first.
QStringList& consoleLines() {
  static QStringList lines;
  return lines;
}

// The passcode sits in the query of the link. The browser must get the link whole, while the log
// may carry it only up to the question mark, followed by an ellipsis.
TEST_F(CalendarEventTest, AMeetingLinksPasscodeNeverReachesTheLog) {
  const char* link = "https://meet.example.test/j/8812?pwd=Pa55code7731#success";
  runner::setConsoleSink([](const QString& line) { consoleLines().append(line); });
  const struct {
    const char* name;
    std::function<void(runner::CalendarEventHUDView&)> choose;
  } cases[] = {
      {"join", [](auto& v) { v.onJoinMeeting(); }},
      {"join and record", [](auto& v) { v.recordScreenButton().click(); }},
  };
  for (const auto& c : cases) {
    consoleLines().clear();
    opened.clear();
    ASSERT_TRUE(showAndChoose(c.name, link, c.choose)) << c.name;
    EXPECT_EQ(opened, QStringList({QString::fromLatin1(link)})) << c.name << ": the meeting opens with its passcode";
    // Exactly one line has to name the shortened link. This proves that the join was logged at
    // all, so the check below cannot pass merely because the log was empty.
    EXPECT_TRUE(consoleLines().filter("meet.example.test/j/8812?…").size() == 1) << c.name;
    for (const QString& line : consoleLines()) EXPECT_FALSE(line.contains("Pa55code7731")) << c.name << ": " << qPrintable(line);
  }
  // The sink is global, so lines logged by later tests would go on being collected if it stayed
  // set.
  runner::setConsoleSink(nullptr);
}

// connectApp is not called here: opening the link must not depend on a listener for the report.
TEST_F(CalendarEventTest, JoinWithoutAChannelStillOpensTheLink) {
  service->showEvent(event("e1"));
  settle();
  service->calendarHUD()->view().onJoinMeeting();
  settle();
  EXPECT_EQ(opened, QStringList({"https://meet.example.test/x"}));
  EXPECT_EQ(service->calendarHUD(), nullptr);
}

TEST_F(CalendarEventTest, MenuChoicesAndTheCloseControl) {
  connectApp();
  service->showEvent(event("e1"));
  settle();
  auto& view = service->calendarHUD()->view();
  // The click has to return with the menu still open, or its entries could not be read from the
  // test.
  view.menuButton().click();
  QMenu* menu = view.menuButton().openMenu();
  ASSERT_NE(menu, nullptr);
  QStringList entries;
  // Separators become a dash, so that grouping and order are compared together with the texts.
  for (QAction* a : menu->actions()) entries.append(a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(entries, QStringList({"Join Meeting", "-", "Open Vantrel", "Change Notification Settings"}));
  // The faults are joined and compared as text, so a failure prints them instead of only a count.
  EXPECT_EQ(testsupport::menuTextFaults(menu).join("\n").toStdString(), "");
  EXPECT_EQ(testsupport::textFaults(&view).join("\n").toStdString(), "");
  // Looked up by object name, so the test finds the entry whatever its wording.
  menu->findChild<QAction*>("openSettingsItem")->trigger();
  settle();
  EXPECT_EQ(heardMethods(), QStringList({"openCalendarNotificationSettings"}));
  EXPECT_EQ(raised, 1);
  EXPECT_EQ(service->calendarHUD(), nullptr);

  service->showEvent(event("e2"));
  settle();
  EXPECT_FALSE(service->calendarHUD()->view().closeButton().isVisible()) << "only under the pointer";
  service->calendarHUD()->view().setHovering(true);
  QTest::mouseClick(&service->calendarHUD()->view().closeButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(heardMethods(), QStringList({"openCalendarNotificationSettings", "calendarEventDismissed"}));
  // The close control stores the event as dismissed, unlike a join, and this is the memory that
  // keeps an event away for an hour.
  EXPECT_EQ(settings.string("calendarEventDismissedEventId"), QStringLiteral("e2"));
}

TEST_F(CalendarEventTest, CountdownDismissesAfterFifteenSecondsNotUnderThePointer) {
  connectApp();
  service->showEvent(event("e1"));
  settle();
  // 14.9 s is just short of the fifteen; the 200 ms below bring it to 15.1 s.
  clock.advance(14900ms);
  settle();
  EXPECT_TRUE(heard.empty());
  clock.advance(200ms);
  settle();
  EXPECT_EQ(heardMethods(), QStringList({"calendarEventDismissed"}));
  EXPECT_EQ(settings.string("calendarEventDismissedEventId"), QStringLiteral("e1"));

  // Hovered from second 10 for 20 s: dismissed at about second 35.
  heard.clear();
  // A new id, because e1 has just been stored as dismissed and would not be shown.
  service->showEvent(event("e2"));
  settle();
  clock.advance(10s);
  service->calendarHUD()->view().setHovering(true);
  // Longer than the whole countdown, so one that ran on under the pointer would have ended here.
  // Counted time is 10 s before the hover plus 4.9 s after it, 14.9 s in all, and the last 200 ms
  // pass the limit.
  clock.advance(20s);
  service->calendarHUD()->view().setHovering(false);
  clock.advance(4900ms);
  settle();
  EXPECT_TRUE(heard.empty());
  clock.advance(200ms);
  settle();
  EXPECT_EQ(heardMethods(), QStringList({"calendarEventDismissed"}));
}

// Platform names are matched without regard to case, in short and long forms. An unknown name, an
// empty one and none at all get the app's own icon.
TEST_F(CalendarEventTest, PanelLooksAndPlace) {
  const struct {
    std::optional<QString> platform;
    const char* image;
  } icons[] = {
      {QStringLiteral("Google"), "GoogleMeetIcon"}, {QStringLiteral("GoogleMeet"), "GoogleMeetIcon"},
      {QStringLiteral("MEET"), "GoogleMeetIcon"},   {QStringLiteral("zoom"), "ZoomIcon"},
      {QStringLiteral("Microsoft"), "TeamsIcon"},   {QStringLiteral("teams"), "TeamsIcon"},
      {QStringLiteral("WebEx"), "WebexIcon"},       {QStringLiteral("jitsi"), "AppIcon"},
      {std::nullopt, "AppIcon"},                    {QString(), "AppIcon"},
  };
  for (const auto& row : icons)
    EXPECT_EQ(runner::CalendarEventHUDView::iconName(row.platform), row.image) << row.platform.value_or("none").toStdString();

  runner::CalendarEventHUD hud(settings);
  // A null title falls back to a fixed text, while a missing time range simply stays empty.
  hud.show("e1", QString(), QString(), "https://x.test", std::nullopt);
  EXPECT_EQ(hud.view().shownTitle(), QStringLiteral("Upcoming Meeting"));
  EXPECT_TRUE(hud.view().timeRange().isEmpty());
  EXPECT_GE(hud.panel().width(), 400);
  EXPECT_GE(hud.panel().height(), 130);
  const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
  // QRect counts its right edge as the last pixel inside, and both sides of this comparison use
  // that convention, so the margin is exactly 16 on each axis.
  EXPECT_EQ(hud.panel().geometry().topRight(), QPoint(visible.right() - 16, visible.top() + 16));

  // Dragged away: saved there at the hide; the next panel comes up in the corner again.
  hud.panel().move(100, 200);
  hud.hide();
  // An unset position would read as an empty frame of width 0 and fail here.
  EXPECT_EQ(runner::frameFromText(settings.string("calendarEventHUDPosition").value_or("")).width(), hud.panel().width());
  runner::CalendarEventHUD next(settings);
  // Checked before the show, since showing moves the panel back to the corner.
  EXPECT_EQ(next.panel().pos(), QPoint(100, 200)) << "restored when made";
  next.show("e2", "Long title of a meeting that goes on and on and on and on and on and on and on and on", "9 - 10",
            "https://x.test", QStringLiteral("zoom"));
  // It is the top right corner that stays fixed, whatever width the long title gives the panel.
  EXPECT_EQ(next.panel().geometry().topRight(), QPoint(visible.right() - 16, visible.top() + 16));
}

// The link is https, so it is handed to the opener, which refuses it. This is a different path
// from a scheme that is never tried, but the app hears the same linkOpened false.
TEST_F(CalendarEventTest, ALinkNoBrowserTookIsToldToTheAppAndItsPasscodeStaysOutOfTheLog) {
  connectApp();
  browserTakesLinks = false;
  const char* link = "https://meet.example.test/j/77?pwd=Secret4411";
  runner::setConsoleSink([](const QString& line) { consoleLines().append(line); });
  const struct {
    const char* name;
    std::function<void(runner::CalendarEventHUDView&)> choose;
    const char* method;
  } cases[] = {
      {"join", [](auto& v) { v.onJoinMeeting(); }, "calendarMeetingJoined"},
      {"join and record", [](auto& v) { v.recordAudioButton().click(); }, "calendarMeetingJoinedAndRecord"},
  };
  for (const auto& c : cases) {
    heard.clear();
    consoleLines().clear();
    ASSERT_TRUE(showAndChoose(c.name, link, c.choose)) << c.name;
    ASSERT_EQ(heard.size(), 1u) << c.name;
    EXPECT_EQ(heard[0].method, c.method) << c.name;
    EXPECT_EQ(heard[0].arguments.value("linkOpened"), false) << c.name;
    EXPECT_EQ(heard[0].arguments.value("webLink"), QString::fromLatin1(link)) << c.name << ": whole, for the user to copy";
    EXPECT_EQ(consoleLines().filter("Nothing could open the meeting link").size(), 1) << c.name;
    for (const QString& line : consoleLines()) EXPECT_FALSE(line.contains("Secret4411")) << c.name << ": " << qPrintable(line);
  }
  runner::setConsoleSink(nullptr);
}

}  // namespace
