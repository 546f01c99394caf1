/*
 * Runs the onboarding survey inside an AppNavigator built around the sign-in screen, and checks
 * how the survey ends and that it does not come back. SetUp shows the navigator; the survey then
 * arrives as a route of its own while events are processed, so each test waits for its page before
 * touching it. Completion is kept in the in-memory preferences that the fixture lends to each
 * sign-in screen.
 */
#include "features/auth/screens/AuthScreen.h"
#include "features/desktop_integration/OnboardingSheet.h"
#include "widgets/navigation/AppNavigator.h"

#include "PlayerFakes.h"
#include "SessionTestKit.h"
#include "services/Preferences.h"
#include "widgets/ThemeController.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The sign-in screen opens the survey on its own page; Escape ends it there.
class AuthScreenOnboardingTest : public ::testing::Test {
 protected:
  // The bundled configuration (onboarding on, dismissable); the published copy is unreachable.
  static void SetUpTestSuite() {
    sessiontest::initializeConfig(QStringLiteral("http://127.0.0.1:%1").arg(sessiontest::closedLoopbackPort()));
  }
  void SetUp() override {
    app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
    nav = std::make_unique<app::AppNavigator>(
        [this] {
          app::AuthScreenServices services;
          services.preferences = prefs.get();
          return new app::AuthScreen(services);
        },
        app::AppNavigator::RouteFactory{});
    nav->resize(1000, 800);
    nav->show();
  }
  void TearDown() override {
    // The navigator goes before the preferences its screens point to. The flush then runs
    // deletions that were only posted, so none spills into the next test.
    nav.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Polls against the real clock for up to 3 s. The last call to done() decides, so a condition
  // that turns true right at the limit still counts.
  template <typename F>
  static bool waitFor(F done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
  }
  QWidget* page() const { return nav->findChild<QWidget*>("onboardingPage"); }

  std::unique_ptr<app::Preferences> prefs = app::Preferences::inMemory();
  playertest::FakeFactory factory;
  std::unique_ptr<app::AppNavigator> nav;
};

TEST_F(AuthScreenOnboardingTest, EscapeCompletesOnceAndLeavesTheSignInScreen) {
  ASSERT_TRUE(waitFor([&] { return page() != nullptr; }));
  EXPECT_EQ(nav->topRoute(), "/onboarding");
  auto* sheet = page()->findChild<app::OnboardingSheet*>();
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(sheet->isDismissable());
  QTest::keyClick(page(), Qt::Key_Escape);
  // Depth 1 means that the sign-in screen is alone again; the survey's route lies on top of it.
  EXPECT_TRUE(waitFor([&] { return nav->depth() == 1; }));
  EXPECT_NE(nav->findChild<app::AuthScreen*>(), nullptr);
  EXPECT_EQ(prefs->getBool("onboarding_sheet_completed"), true);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(page(), nullptr);
}

TEST_F(AuthScreenOnboardingTest, LoginLeavesTheSurveyAndItIsNotShownAgain) {
  ASSERT_TRUE(waitFor([&] { return page() != nullptr; }));
  QTest::mouseClick(page()->findChild<QAbstractButton*>("onboardingLoginButton"), Qt::LeftButton);
  EXPECT_TRUE(waitFor([&] { return nav->depth() == 1; }));
  nav->resetToHome();
  QCoreApplication::processEvents();
  // This waits for something that must not happen, so a passing run spends the full 3 s here.
  EXPECT_FALSE(waitFor([&] { return nav->depth() > 1; })) << "completed before: no second survey";
}

}  // namespace
