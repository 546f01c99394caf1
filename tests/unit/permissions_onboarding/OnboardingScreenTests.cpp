// The permissions onboarding screen as a new user meets it, on virtual time:
// the first check, the request flows and their polls, the re-checks on
// return to the app, the restart hint, the main button and the continue
// dialog, and that a closed screen does nothing more.
#include "ScriptedOnboardingPermissions.h"
#include "SessionTestKit.h"
#include "TestWait.h"

#include "features/desktop_integration/PermissionsOnboardingScreen.h"
#include "features/desktop_integration/PermissionsService.h"
#include "utils/Clock.h"
#include "widgets/DesktopModal.h"
#include "widgets/DialogRoute.h"
#include "widgets/ModalCloseDot.h"
#include "widgets/ProgressRing.h"

#include <QGuiApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using app::PermissionsOnboardingScreen;
using Permission = PermissionsOnboardingScreen::Permission;
using MainButton = PermissionsOnboardingScreen::MainButton;
using namespace std::chrono_literals;

// Holds the screen as a child of a real window, with scripted permissions and a virtual clock. A
// test opens the screen, acts on it, moves time with advance and reads the widgets by their object
// names. The screen's delays and polls run on the virtual clock, so minutes of polling pass
// quickly.
class Onboarding : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(900, 700);
    window.show();
    // The app becomes active with its first window; that return is not the test's.
    QTest::qWaitForWindowActive(&window, 1000);
    settle();
  }
  // Members are destroyed in reverse order, so permissions goes before window. A screen left as
  // the window's child would outlive the permissions it was given.
  void TearDown() override { close(); }

  // The grants are set before the screen is built because its first check goes out on opening. The
  // old pointer is simply overwritten, so call close() before opening again.
  void open(bool microphone, bool screen, bool accessibility) {
    permissions.microphone = microphone;
    permissions.screen = screen;
    permissions.accessibility = accessibility;
    screenView = new PermissionsOnboardingScreen(permissions, [this] { ++continues; }, &window);
    screenView->resize(window.size());
    screenView->show();
    settle();
  }
  // Works without an open screen too, since deleting a null pointer does nothing. Qt's ordinary
  // event processing leaves deferred deletes waiting, so they are sent by hand; otherwise a lookup
  // by name could find leftovers of the old screen.
  void close() {
    delete screenView;
    screenView = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void settle() { testsupport::drainEvents(); }
  void advance(std::chrono::milliseconds by) {
    // In steps, so that answers posted on the way are delivered in time.
    for (auto left = by; left > 0ms; left -= std::min(left, std::chrono::milliseconds(100))) {
      // The last step takes what is left: 250 ms run as 100, 100 and 50, so a test can stop
      // exactly 1 ms before a timer is due.
      time.clock.advance(std::min(left, std::chrono::milliseconds(100)));
      settle();
    }
  }
  void foreground() {
    // The app is already active, so no real change would come; the signal is emitted by hand to
    // play the user's return.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    settle();
  }
  void click(const char* name) {
    auto* button = window.findChild<QAbstractButton*>(QString::fromLatin1(name));
    // A failed ASSERT leaves this helper but not the test that called it, so the expectations
    // after the call still run.
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isVisible()) << name;
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
  }
  // A widget that does not exist counts as hidden, and so does one inside a hidden parent.
  bool visible(const QString& name) const {
    auto* widget = window.findChild<QWidget*>(name);
    return widget && widget->isVisible();
  }
  QString cardText(Permission p) const {
    auto* label = window.findChild<QLabel*>(QString::fromLatin1(PermissionsOnboardingScreen::key(p)) +
                                            QStringLiteral("PermissionText"));
    // The marker keeps a missing label apart from one with empty text.
    return label ? label->text() : QStringLiteral("<none>");
  }
  // What the card shows on its right.
  QString cardState(Permission p) const {
    // Joins whatever is visible, so a card that wrongly shows two things reads "check+button" and
    // fails the comparison instead of passing on the first match.
    const QString key = QString::fromLatin1(PermissionsOnboardingScreen::key(p));
    QStringList shown;
    if (visible(key + QStringLiteral("PermissionSpinner"))) shown << QStringLiteral("spinner");
    if (visible(key + QStringLiteral("PermissionCheck"))) shown << QStringLiteral("check");
    if (visible(key + QStringLiteral("PermissionContinueButton"))) shown << QStringLiteral("button");
    return shown.join(QLatin1Char('+'));
  }
  QAbstractButton* mainButton() const {
    return window.findChild<QAbstractButton*>(QStringLiteral("permissionsContinueButton"));
  }
  app::DesktopModal* dialog() const { return window.findChild<app::DesktopModal*>(); }

  // Declared first, so the virtual clock is in place before the window and the screen exist and is
  // still there when they go.
  sessiontest::VirtualTime time;
  QWidget window;
  ScriptedOnboardingPermissions permissions;
  PermissionsOnboardingScreen* screenView = nullptr;
  int continues = 0;
};

TEST_F(Onboarding, TheFirstCheckShowsWhatIsThereWithoutTheRestartHint) {
  struct Case {
    const char* name;
    bool microphone, screen, accessibility;
    const char* cards;  // microphone, accessibility, screen capture
    const char* button;
  };
  const std::vector<Case> cases = {
      {"all granted", true, true, true, "check check check", "Continue to Vantrel"},
      {"only accessibility missing", true, true, false, "check button check", "Continue Anyway"},
      {"only the microphone missing", false, true, true, "button check check", "Continue Anyway"},
      {"two missing", false, false, true, "button check button", "Continue Anyway"},
      {"nothing granted", false, false, false, "button button button", "Continue Anyway"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    close();
    // Cleared before opening, so that the opening check itself is counted.
    permissions.calls.clear();
    open(c.microphone, c.screen, c.accessibility);
    EXPECT_EQ(permissions.calls.join(','), "checkPermissions") << "one check at opening";
    // With accessibility alone missing, the three states join to "check button check".
    EXPECT_EQ(QStringList({cardState(Permission::microphone), cardState(Permission::accessibility),
                           cardState(Permission::screenCapture)})
                  .join(' '),
              QString::fromLatin1(c.cards));
    EXPECT_EQ(mainButton()->text(), QString::fromLatin1(c.button));
    EXPECT_FALSE(screenView->showsRestartHint()) << "what was there at opening is not newly granted";
    EXPECT_FALSE(visible("permissionsRestartHint"));
    EXPECT_EQ(cardText(Permission::microphone), "Transcribe my voice");
  }
}

// The poll asks once every 2 s through forceRefreshScreenCapturePermission, first 2 s after the
// click, so 15 tries take 30 s. The click's own request is not among the counted calls.
TEST_F(Onboarding, TheScreenCapturePollStopsAtItsFirstSuccessOrAfterFifteenTries) {
  struct Case {
    const char* name;
    std::optional<int> grantedOnAttempt;
    int expectedAttempts;
  };
  const std::vector<Case> cases = {{"granted on the 10th attempt", 10, 10}, {"never granted", std::nullopt, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    close();
    permissions.calls.clear();
    permissions.details = {{"screenCapture", "This X display does not offer shared-memory images (MIT-SHM)."}};
    open(true, false, true);
    click("screenCapturePermissionContinueButton");
    EXPECT_EQ(cardText(Permission::screenCapture), "This X display does not offer shared-memory images (MIT-SHM).")
        << "what the runner said is missing";
    EXPECT_TRUE(screenView->isScreenCapturePolling());
    // Twenty rounds make 40 s, 10 s more than the poll may last, so a poll that failed to stop
    // would show in the count.
    for (int attempt = 1; attempt <= 20; ++attempt) {
      // The grant arrives before the round's time passes, so attempt 10 is the first to see it.
      if (c.grantedOnAttempt && attempt == *c.grantedOnAttempt) permissions.screen = true;
      advance(2s);
    }
    EXPECT_EQ(permissions.count("forceRefreshScreenCapturePermission"), c.expectedAttempts);
    EXPECT_FALSE(screenView->isScreenCapturePolling());
    EXPECT_EQ(screenView->isGranted(Permission::screenCapture), c.grantedOnAttempt.has_value());
    EXPECT_EQ(cardState(Permission::screenCapture), c.grantedOnAttempt ? "check" : "button");
    EXPECT_EQ(screenView->status(Permission::screenCapture).has_value(), !c.grantedOnAttempt)
        << "the status line goes with the grant, and stays after the last try";
    EXPECT_FALSE(screenView->showsRestartHint()) << "a poll never sets the hint";
  }
  // Once seen, screen capture stays granted although a re-check says no.
  permissions.screen = false;
  close();
  open(true, true, true);
  // Taken away after the opening check saw it, so the re-checks on return are what report the no.
  permissions.screen = false;
  foreground();
  // Long enough for the delayed re-checks too, the last of which comes 2 s after the return.
  advance(3s);
  EXPECT_TRUE(screenView->isGranted(Permission::screenCapture));
  EXPECT_EQ(cardState(Permission::screenCapture), "check");
}

// This poll asks once a second through the general checkPermissions, up to 60 times, so its
// attempts are counted together with the opening check and the re-checks.
TEST_F(Onboarding, TheAccessibilityPollFindsAGrantWithinAMinuteAndAReturnFindsALaterOne) {
  open(true, true, false);
  permissions.details = {{"accessibility", "This X display does not offer synthetic keys (XTEST)."}};
  click("accessibilityPermissionContinueButton");
  EXPECT_EQ(permissions.count("requestAccessibilityPermission"), 1);
  EXPECT_TRUE(screenView->isAccessibilityPolling());
  // Uses up 44 attempts without a grant; the one at 45 s then has to find it.
  advance(44s);
  EXPECT_FALSE(screenView->isGranted(Permission::accessibility));
  permissions.accessibility = true;
  advance(1s);
  EXPECT_TRUE(screenView->isGranted(Permission::accessibility)) << "found at 45 s";
  EXPECT_FALSE(screenView->isAccessibilityPolling());
  EXPECT_EQ(cardState(Permission::accessibility), "check");
  EXPECT_FALSE(screenView->status(Permission::accessibility).has_value());
  EXPECT_FALSE(screenView->showsRestartHint());
  EXPECT_EQ(permissions.count("checkPermissions"), 1 + 45);

  close();
  open(true, true, false);
  click("accessibilityPermissionContinueButton");
  advance(60s);
  EXPECT_FALSE(screenView->isAccessibilityPolling()) << "gives up after the 60th attempt";
  // The calls were not cleared in between: one opening check and 45 attempts from the first
  // screen, one and 60 from the second, 107 in all.
  EXPECT_EQ(permissions.count("checkPermissions"), 1 + 45 + 1 + 60);
  advance(10s);
  permissions.accessibility = true;
  advance(5s);
  // The poll ended at 60 s and time alone starts no new check, so the grant goes unseen until the
  // user returns to the app.
  EXPECT_FALSE(screenView->isGranted(Permission::accessibility)) << "a grant at 70 s waits for a check";
  EXPECT_TRUE(screenView->status(Permission::accessibility).has_value());
  foreground();
  EXPECT_TRUE(screenView->isGranted(Permission::accessibility));
  EXPECT_FALSE(screenView->status(Permission::accessibility).has_value());
  // The same right found by the poll above left the hint off. What matters is who finds it: a
  // re-check sets the hint, a poll does not.
  EXPECT_TRUE(screenView->showsRestartHint()) << "granted after opening, seen by a re-check";
  EXPECT_TRUE(visible("permissionsRestartHint"));
  EXPECT_EQ(mainButton()->text(), "Continue to Vantrel");
}

TEST_F(Onboarding, ReturningToTheAppReChecksAtOnceAndThreeTimesMoreOnlyWhileShown) {
  open(false, true, true);
  permissions.calls.clear();
  emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
  settle();
  EXPECT_TRUE(permissions.calls.isEmpty()) << "leaving the app checks nothing";
  foreground();
  EXPECT_EQ(permissions.count("checkPermissions"), 1) << "at once";
  // Added up, the delayed re-checks come 300 ms, 1000 ms and 2000 ms after the return. Each is
  // tested 1 ms early and then on time, and the last 10 s show that no further one follows.
  const std::vector<std::pair<std::chrono::milliseconds, int>> steps = {
      {299ms, 1}, {1ms, 2}, {699ms, 2}, {1ms, 3}, {999ms, 3}, {1ms, 4}, {10s, 4}};
  for (const auto& [step, expected] : steps) {
    advance(step);
    EXPECT_EQ(permissions.count("checkPermissions"), expected) << "after another " << step.count() << " ms";
  }
  // The microphone came while the user was away: the hint says it is new.
  permissions.microphone = true;
  foreground();
  EXPECT_TRUE(screenView->isGranted(Permission::microphone));
  EXPECT_TRUE(screenView->showsRestartHint());

  permissions.calls.clear();
  foreground();
  advance(300ms);
  // One check at once and one at 300 ms. The return just before happened at the same virtual time
  // and had its own delayed checks planned; 2 and not 3 shows that two rounds do not add up.
  EXPECT_EQ(permissions.count("checkPermissions"), 2);
  close();
  // Runs past the re-checks due at 1 s and 2 s, which were still waiting when the screen closed.
  advance(5s);
  EXPECT_EQ(permissions.count("checkPermissions"), 2) << "a closed screen checks nothing more";
  foreground();
  EXPECT_EQ(permissions.count("checkPermissions"), 2) << "nor does it listen";
}

TEST_F(Onboarding, ClosingEndsBothPollsAndLateAnswersChangeNothing) {
  open(true, false, false);
  click("screenCapturePermissionContinueButton");
  click("accessibilityPermissionContinueButton");
  ASSERT_TRUE(screenView->isScreenCapturePolling());
  ASSERT_TRUE(screenView->isAccessibilityPolling());
  advance(3s);
  // Answers take a while now; one of each is out when the screen closes.
  permissions.answerDelay = 1500ms;
  permissions.screen = permissions.accessibility = true;
  // At the 4 s mark both polls ask, one on its 2 s beat and the other on its 1 s beat. Their
  // answers would say granted, but they are due 1.5 s later, after the screen has been deleted.
  advance(1s);
  permissions.calls.clear();
  close();
  // Longer than either poll could last, 30 s and 60 s, so a surviving timer would have left calls
  // behind.
  advance(90s);
  EXPECT_TRUE(permissions.calls.isEmpty()) << permissions.calls.join(", ").toStdString();
  EXPECT_EQ(time.clock.pendingTimers(), 0) << "no timer of the screen is left";
  EXPECT_EQ(continues, 0);

  // A request flow whose answers arrive after closing.
  permissions.answerDelay = 500ms;
  permissions.microphone = false;
  open(false, true, true);
  click("microphonePermissionContinueButton");
  // The request's answer takes 500 ms, so at 200 ms it is still out when the screen goes. The wait
  // and the second check that normally follow would fit into the 5 s below.
  advance(200ms);
  close();
  advance(5s);
  EXPECT_EQ(permissions.count("checkPermissions"), 1) << "only the one at opening: the flow ended with the screen";
}

TEST_F(Onboarding, WhileARequestRunsItsCardSpinsAndTheMainButtonWaits) {
  // Gives the flow a visible timeline. The request is answered at 200 ms after the click, then a
  // wait of 1 s runs, and the check that follows takes another 200 ms.
  permissions.answerDelay = 200ms;
  open(false, true, true);
  click("microphonePermissionContinueButton");
  EXPECT_TRUE(screenView->isRequesting(Permission::microphone));
  EXPECT_EQ(cardState(Permission::microphone), "spinner");
  EXPECT_EQ(cardText(Permission::microphone), PermissionsOnboardingScreen::checkingText(Permission::microphone));
  EXPECT_EQ(screenView->mainButton(), MainButton::busy);
  EXPECT_TRUE(visible("permissionsContinueSpinner"));
  EXPECT_FALSE(mainButton()->isEnabled());
  QTest::mouseClick(mainButton(), Qt::LeftButton);
  settle();
  EXPECT_EQ(dialog(), nullptr) << "the busy main button does nothing";

  advance(300ms);  // the request answered; the 1 s wait runs
  EXPECT_EQ(cardState(Permission::microphone), "spinner");
  // The refusal is shown as soon as the request is answered, while the card still spins, because
  // the flow is not over before its last check.
  EXPECT_TRUE(cardText(Permission::microphone).startsWith("No microphone found."));
  permissions.microphone = true;  // the user started the sound server meanwhile
  // Time is now 1300 ms after the click. The check went out at 1200 ms and is answered at 1400 ms,
  // so the grant is not known yet; the next 200 ms bring it in.
  advance(1s);
  EXPECT_EQ(cardState(Permission::microphone), "spinner") << "the check after the wait is still out";
  advance(200ms);
  EXPECT_FALSE(screenView->isRequesting(Permission::microphone));
  EXPECT_EQ(cardState(Permission::microphone), "check");
  EXPECT_EQ(cardText(Permission::microphone), "Transcribe my voice");
  EXPECT_TRUE(screenView->showsRestartHint()) << "granted through the flow";
  EXPECT_EQ(mainButton()->text(), "Continue to Vantrel");
  // The opening check, the request, and the one check after the wait. The flow does not poll for
  // the microphone.
  EXPECT_EQ(permissions.calls.join(','), "checkPermissions,requestMicrophonePermission,checkPermissions");

  // A refused microphone keeps its button and says what is missing.
  close();
  permissions.details = {{"microphone", "No sound server is running. Start PulseAudio or PipeWire and try again."}};
  permissions.answerDelay = 0ms;
  open(false, true, true);
  click("microphonePermissionContinueButton");
  // With no answer delay the flow is over after its 1 s wait.
  advance(1s);
  EXPECT_EQ(cardState(Permission::microphone), "button");
  EXPECT_EQ(cardText(Permission::microphone), "No sound server is running. Start PulseAudio or PipeWire and try again.");
  EXPECT_FALSE(screenView->showsRestartHint());
  // The user starts the sound server and comes back: the line of what was missing goes with it.
  permissions.microphone = true;
  // The re-check on return has to clear the old reason as well as set the grant, or the card would
  // show a check beside a complaint.
  foreground();
  EXPECT_EQ(cardState(Permission::microphone), "check");
  EXPECT_EQ(cardText(Permission::microphone), "Transcribe my voice");
  EXPECT_TRUE(screenView->showsRestartHint());
}

// Crosses each combination of missing rights with three ways to close the dialog. Going back and
// the close dot must both count as a no; a yes calls the callback exactly once.
TEST_F(Onboarding, ContinueWarnsAboutWhatIsMissingAndGoesOnOnlyOnYes) {
  struct Case {
    const char* name;
    bool microphone, screen, accessibility;
    const char* warning;
  };
  const std::vector<Case> cases = {
      {"all three", false, false, false,
       "Meeting recording and hotkeys will not work without all required permissions."},
      {"two", false, true, false, "Some features may not work without the missing permissions."},
      {"two more", true, false, false, "Some features may not work without the missing permissions."},
      {"only the microphone", false, true, true,
       "Your voice will not be captured in meeting recordings without microphone permission."},
      {"only screen capture", true, false, true, "Screen recording will not work without screen capture permission."},
      {"only accessibility", true, true, false, "Global hotkeys will not work without accessibility permission."},
  };
  enum class Close { goBack, closeDot, continueAnyway };
  for (const Case& c : cases) {
    for (const Close how : {Close::goBack, Close::closeDot, Close::continueAnyway}) {
      SCOPED_TRACE(std::string(c.name) + " / " + std::to_string(int(how)));
      // A fresh screen and a zeroed counter for every pair, so that a yes in one round cannot be
      // counted in the next.
      close();
      continues = 0;
      open(c.microphone, c.screen, c.accessibility);
      click("permissionsContinueButton");
      ASSERT_NE(dialog(), nullptr);
      EXPECT_EQ(dialog()->title(), "Continue without all permissions?");
      EXPECT_LE(dialog()->cardWidth(), 400);
      auto* warning = window.findChild<QLabel*>("permissionsWarningText");
      ASSERT_NE(warning, nullptr);
      EXPECT_EQ(warning->text(), QString::fromLatin1(c.warning));
      switch (how) {
        case Close::goBack: click("permissionsGoBackButton"); break;
        case Close::closeDot:
          QTest::mouseClick(dialog()->closeDot(), Qt::LeftButton);
          settle();
          break;
        case Close::continueAnyway: click("permissionsContinueAnywayButton"); break;
      }
      // A dialog that is closed but waiting for its deferred delete would still be found by
      // dialog(), so the delete is forced before looking.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_EQ(dialog(), nullptr);
      EXPECT_EQ(continues, how == Close::continueAnyway ? 1 : 0);
      EXPECT_TRUE(screenView->isVisible()) << "the screen stays; the caller replaces it";
    }
  }
  // With nothing missing, the main button has to call the callback directly.
  close();
  continues = 0;
  open(true, true, true);
  click("permissionsContinueButton");
  EXPECT_EQ(continues, 1);
  EXPECT_EQ(dialog(), nullptr) << "all granted: no dialog";
}

}  // namespace
