/*
 * Tests the meeting prompt from both sides of the panel interface. The rules drive the service
 * through MeetingRig, whose recorded panels let a test invoke the callbacks a button would, and
 * then check the settings and the events sent to the app. The service acts on a later turn of the
 * event loop, so a rule calls settle() before it looks at the result. MeetingPanelWindow instead
 * opens the real MeetingDetectionHUD with callbacks that merely record, and moves its countdown
 * with a virtual clock.
 */
#include "MeetingRig.h"

#include "runner/hud/HUDMenuButton.h"
#include "runner/meetings/MeetingDetectionHUD.h"
#include "runner/support/ScreenSpace.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>

namespace {

using namespace std::chrono_literals;
using meetingtest::MeetingRig;
using meetingtest::zoomApp;

using meetingtest::Rule;

// A detected Zoom meeting with its panel on screen.
void offered(MeetingRig& r) {
  r.zoomMeetingOffered();
  ASSERT_EQ(r.shownPanels(), 1);
  // The events of the detection itself are dropped, so that events() later lists just what the
  // rule's own steps caused.
  r.heard.clear();
}

TEST(MeetingPrompt, UserActionsAndChannelEvents) {
  meetingtest::runRules({
      {"record with no detected app says Unknown and holds prompts off at once",
       [](MeetingRig& r) {
         // Opening the panel by hand gives it a name but leaves the service without a detected
         // app. The recording takes its name from the detection, hence "Unknown" and not "Zoom".
         r.service->showHUD("Zoom");
         r.settle();
         r.panels[0].callbacks.onRecordScreenPressed();
         r.settle();
         EXPECT_TRUE(r.service->isRecordingActive());
         EXPECT_EQ(r.panels[0].hides, 1);
         EXPECT_FALSE(r.panels[0].alive);
         ASSERT_EQ(r.events(), QStringList{"startMeetingRecording"});
         EXPECT_EQ(r.heard[0].arguments, (QVariantMap{{"detectedApp", "Unknown"}, {"recordingType", "screen"}}));
         EXPECT_FALSE(r.settings.contains("meetingDetectionDismissTime")) << "no dismissal until the recording runs";
       }},
      {"record audio for the app the panel was opened for",
       [](MeetingRig& r) {
         offered(r);
         // While the panel is up the poll leaves the detected app alone.
         r.applications.running = {{"com.tinyspeck.slackmacgap", "Slack", 3}};
         r.applications.frontmost = r.applications.running[0];
         // One poll passes with Slack frontmost. If it replaced the detected app, the recording
         // would be announced for Slack.
         r.advance(3s);
         r.panels[0].callbacks.onRecordAudioPressed();
         r.settle();
         ASSERT_EQ(r.events(), QStringList{"startMeetingRecording"});
         EXPECT_EQ(r.heard[0].arguments, (QVariantMap{{"detectedApp", "Zoom"}, {"recordingType", "audio"}}));
         EXPECT_EQ(r.service->detectedApp(), "Zoom");
         // The microphone going off and on again, followed by three seconds, would otherwise count
         // as a new meeting. The panel count includes the one already closed, so one means that no
         // other was made.
         r.mic(false);
         r.mic(true);
         r.advance(3s);
         EXPECT_EQ(r.shownPanels(), 1) << "no prompt while the recording is on its way";
       }},
      {"open the app and the settings raise the main window",
       [](MeetingRig& r) {
         int raised = 0;
         r.service->activateApplication = [&raised] { ++raised; };
         offered(r);
         r.panels[0].callbacks.onOpenApp();
         r.settle();
         EXPECT_FALSE(r.service->isHUDShown());
         r.service->showHUD("Zoom");
         r.settle();
         // The first button has closed its panel, so the second showHUD made a new one, at index
         // 1.
         r.panels[1].callbacks.onOpenSettings();
         r.settle();
         EXPECT_EQ(raised, 2);
         EXPECT_EQ(r.events(), QStringList({"openApp", "openMeetingDetectionSettings"}));
       }},
      {"turning notifications off from the panel",
       [](MeetingRig& r) {
         offered(r);
         // The app to silence is the name handed to the callback. Besides being listed, it also
         // stops being the detected app.
         r.panels[0].callbacks.onTurnOffNotifications("Zoom");
         r.settle();
         EXPECT_FALSE(r.panels[0].alive);
         EXPECT_EQ(r.service->detectedApp(), std::nullopt);
         EXPECT_EQ(r.settings.stringList("meetingDetectionDisabledApps"), QStringList{"Zoom"});
         ASSERT_EQ(r.events(), QStringList{"appNotificationsDisabled"});
         EXPECT_EQ(r.heard[0].arguments["disabledApps"].toStringList(), QStringList{"Zoom"});
       }},
      {"enabling an app that is not listed stores the list and still reports",
       [](MeetingRig& r) {
         r.settings.setValue("meetingDetectionDisabledApps", QStringList{"Slack"});
         r.service->enableNotificationsForApp("Zoom");
         r.settle();
         EXPECT_EQ(r.settings.stringList("meetingDetectionDisabledApps"), QStringList{"Slack"});
         ASSERT_EQ(r.events(), QStringList{"appNotificationsEnabled"});
         EXPECT_EQ(r.heard[0].arguments["disabledApps"].toStringList(), QStringList{"Slack"});
       }},
      {"dismissing a panel that nothing detected",
       [](MeetingRig& r) {
         // The old name is stored to show that a dismissal without a detected app removes it,
         // while the time of the dismissal is still written.
         r.settings.setValue("meetingDetectionDismissedApp", "Old");
         r.service->showHUD("Zoom");
         r.settle();
         r.panels[0].callbacks.onDismissPressed();
         r.settle();
         EXPECT_EQ(r.console.count("User dismissed notification for app: unknown"), 1);
         EXPECT_FALSE(r.settings.contains("meetingDetectionDismissedApp"));
         EXPECT_TRUE(r.settings.contains("meetingDetectionDismissTime"));
         EXPECT_EQ(r.service->dismissedForApp(), std::nullopt);
       }},
      {"show and hide take effect on the next turn, in call order",
       [](MeetingRig& r) {
         r.service->showHUD("A");
         // The three calls are queued and not merged: panel A is really made and hidden once
         // before B appears. Nothing exists until settle() runs them.
         r.service->hideHUD();
         r.service->showHUD("B");
         EXPECT_TRUE(r.panels.empty());
         r.settle();
         ASSERT_EQ(r.panels.size(), 2u);
         EXPECT_EQ(r.panels[0].appName, "A");
         EXPECT_EQ(r.panels[0].hides, 1);
         EXPECT_EQ(r.panels[1].appName, "B");
         EXPECT_TRUE(r.panels[1].alive);
         // B is still up, so this request makes no panel and only logs that one is visible.
         r.service->showHUD("C");
         r.settle();
         EXPECT_EQ(r.panels.size(), 2u);
         EXPECT_EQ(r.console.count("HUD already visible"), 1);
       }},
      {"a detection and its end are posted in process",
       [](MeetingRig& r) {
         // The spies have to be connected before the detection, because the signal is emitted
         // inside offered().
         QSignalSpy detected(r.service.get(), &runner::MeetingDetectionService::meetingDetectedNotification);
         QSignalSpy ended(r.service.get(), &runner::MeetingDetectionService::meetingEndedNotification);
         offered(r);
         ASSERT_EQ(detected.size(), 1);
         EXPECT_EQ(detected[0][0].toString(), "Zoom");
         r.mic(false);
         // The second report of an idle microphone is no change, so the end is not posted twice.
         r.mic(false);
         EXPECT_EQ(ended.size(), 1);
         EXPECT_EQ(r.events(), QStringList{"meetingEnded"});
         EXPECT_FALSE(r.service->isHUDShown());
       }},
  });
}

// The real panel window (offscreen), on virtual time.
class MeetingPanelWindow : public ::testing::Test {
 public:
  timing::VirtualClock clock;
  runner::RunnerSettings settings;
  meetingtest::ConsoleCapture console;
  int dismissed = 0;
  QStringList turnedOff;
  std::unique_ptr<runner::MeetingDetectionHUD> panel;

  // The clock is made current before a panel exists, because the fade and the countdown run on it.
  MeetingPanelWindow() { timing::Clock::setCurrent(&clock); }
  ~MeetingPanelWindow() override {
    // The panel goes first and its queued events are run while the virtual clock is still current,
    // so nothing of it is left when the clock is taken away.
    panel.reset();
    testsupport::drainEvents();
    timing::Clock::setCurrent(nullptr);
  }
  void open(const QString& name) {
    panel = std::make_unique<runner::MeetingDetectionHUD>(settings);
    runner::MeetingPanel::Callbacks callbacks;
    // The callbacks only record. Nothing hides the panel in reply, so a test sees what the panel
    // does by itself.
    callbacks.onDismissPressed = [this] { ++dismissed; };
    callbacks.onTurnOffNotifications = [this](const QString& app) { turnedOff << app; };
    panel->setCallbacks(callbacks);
    panel->show(name);
  }
  // The events are sent straight to the content widget and handled before the call returns, so no
  // real pointer is needed and the result does not depend on where one happens to be.
  void hover(bool inside) {
    QWidget* window = panel->content();
    if (inside) {
      QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), window->mapToGlobal(QPointF(20, 20)));
      QApplication::sendEvent(window, &enter);
    } else {
      QEvent leave(QEvent::Leave);
      QApplication::sendEvent(window, &leave);
    }
  }
  // Asks whether the child would show if the window does, so the window's own state has no
  // influence. A child that does not exist counts as not visible.
  bool visible(const char* objectName) const {
    auto* child = panel->window()->findChild<QWidget*>(QString::fromLatin1(objectName));
    return child && child->isVisibleTo(panel->window());
  }
};

TEST_F(MeetingPanelWindow, LeftAloneItDismissesItselfOnceAfterFifteenSeconds) {
  open("Zoom");
  // 14.9 s is just short of the limit and the next step reaches 15.1 s. The extra minute further
  // down shows that the countdown does not start over.
  clock.advance(14900ms);
  EXPECT_EQ(dismissed, 0);
  clock.advance(200ms);
  EXPECT_EQ(dismissed, 1);
  EXPECT_EQ(console.count("🎯 MeetingDetectionHUD: Hiding"), 1) << "it starts its own fade-out first";
  EXPECT_TRUE(settings.contains("meetingDetectionHUDPosition"));
  clock.advance(60s);
  EXPECT_EQ(dismissed, 1);
}

TEST_F(MeetingPanelWindow, ThePointerFreezesTheCountdownWithoutResettingIt) {
  open("Zoom");
  clock.advance(10s);
  hover(true);
  clock.advance(20s);
  EXPECT_EQ(dismissed, 0);
  // Ten of the fifteen seconds had passed when the pointer came, so a third remains, and the
  // twenty seconds under the pointer take nothing off it.
  EXPECT_NEAR(panel->view()->dismissProgress(), 1.0 / 3, 0.01);
  hover(false);
  // Five seconds were left: 4.9 s are not enough, and 0.2 s more pass the mark. A countdown that
  // started over would need fifteen.
  clock.advance(4900ms);
  EXPECT_EQ(dismissed, 0);
  clock.advance(200ms);
  EXPECT_EQ(dismissed, 1);
}

TEST_F(MeetingPanelWindow, TheActionsAndCloseButtonExistOnlyUnderThePointer) {
  open("Zoom");
  clock.advance(300ms);  // past the fade-in, which draws a picture of the content
  EXPECT_FALSE(visible("meetingRecordScreenButton"));
  EXPECT_FALSE(visible("meetingRecordAudioButton"));
  EXPECT_FALSE(visible("meetingCloseButton"));
  EXPECT_TRUE(visible("meetingDetectionHUDView"));
  EXPECT_TRUE(visible("meetingOptionsButton"));
  hover(true);
  EXPECT_TRUE(visible("meetingRecordScreenButton"));
  EXPECT_TRUE(visible("meetingRecordAudioButton"));
  EXPECT_TRUE(visible("meetingCloseButton"));
  hover(false);
  EXPECT_FALSE(visible("meetingCloseButton"));
}

TEST_F(MeetingPanelWindow, ACloseRequestHidesAndReportsOnceWithoutClosing) {
  open("Zoom");
  // The window gets an ordinary close request, as from a window manager. The panel answers it by
  // hiding and reporting the dismissal, and the window object stays.
  panel->window()->close();
  testsupport::drainEvents();
  EXPECT_EQ(dismissed, 1);
  EXPECT_EQ(console.count("Close requested"), 1);
  EXPECT_EQ(console.count("🎯 MeetingDetectionHUD: Hiding"), 1);
  EXPECT_NE(panel->window(), nullptr) << "the window itself is not closed";
}

TEST_F(MeetingPanelWindow, AnEmptyNameIsMeetingAndThePanelSitsAtTheTopRight) {
  // The stored frame lies at the top left, so finding the panel at the top right shows that it is
  // not used for placing.
  settings.setValue("meetingDetectionHUDPosition", "{{5, 5}, {400, 200}}");  // an earlier panel's frame
  open("");
  EXPECT_EQ(panel->view()->appName(), "Meeting");
  auto* options = panel->window()->findChild<runner::HUDMenuButton*>("meetingOptionsButton");
  ASSERT_TRUE(options);
  options->click();
  ASSERT_TRUE(options->openMenu());
  QStringList entries;
  for (QAction* action : options->openMenu()->actions()) entries << action->text();
  EXPECT_EQ(entries, QStringList({"Open Vantrel", "Turn off notifications for Meeting", "Change Notification Settings"}));
  // Entry 1 is the one that turns notifications off. Triggering the action directly does not close
  // the menu, so that is done by hand afterwards.
  options->openMenu()->actions()[1]->trigger();
  options->openMenu()->close();
  EXPECT_EQ(turnedOff, QStringList{"Meeting"});
  EXPECT_EQ(dismissed, 0) << "a menu choice does not hide the panel by itself";

  const QRect frame = panel->window()->geometry();
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_GE(frame.width(), 360);
  EXPECT_GE(frame.height(), 130);
  // QRect::right() is the last pixel inside the rectangle, so 1 is added on both sides to get the
  // edge. On a work area 1280 wide starting at 0, the panel's edge must be at 1264, 16 short of
  // the border.
  EXPECT_EQ(frame.right() + 1, work.right() + 1 - 16);
  EXPECT_EQ(frame.top(), work.top() + 16);
  // Hiding stores the frame, converted to screen space, so it is compared with the geometry taken
  // before the panel went.
  panel->hide();
  EXPECT_EQ(settings.string("meetingDetectionHUDPosition"), runner::frameText(runner::toScreenSpace(QRectF(frame))));
}

}  // namespace
