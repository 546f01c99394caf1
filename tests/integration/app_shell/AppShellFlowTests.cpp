// The app's whole start-up in this process against the fake service, then a
// new user's way from the permissions screen through the e-mail sign-in to
// the library, driven like a user on the offscreen platform.
#include "FakeService.h"
#include "LogCapture.h"
#include "MemorySecureStore.h"
#include "SessionTestKit.h"
#include "TestWait.h"

#include "config.h"
#include "engine/AppEntry.h"
#include "engine/EngineView.h"
#include "features/shell/AdaptiveAppContent.h"
#include "widgets/navigation/AppNavigator.h"
#include "features/shell/AppStartup.h"
#include "features/shell/RootView.h"
#include "features/desktop_integration/SystemTrayService.h"
#include "features/settings/DesktopSettingsPanel.h"
#include "features/library/desktop/DesktopSidebar.h"
#include "features/library/desktop/ResponsiveLibraryLayout.h"
#include "features/library/desktop/SidebarFileList.h"
#include "features/auth/screens/AuthButton.h"
#include "features/auth/screens/AuthScreen.h"
#include "features/auth/screens/SignInPopup.h"
#include "services/ApiClient.h"
#include "services/Preferences.h"
#include "services/SecureStorageService.h"
#include "widgets/DesktopModalActionButton.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <stdexcept>

using app::StartupSequence;
using testsupport::waitUntil;

namespace {

class AppShellFlowTest : public testsupport::FakeServiceTest {
 protected:
  void SetUp() override {
    FakeServiceTest::SetUp();
    const QString root = service().rootUrl().toString();
    env.emplace_back(std::make_unique<sessiontest::ScopedEnv>("AUTH_BASE_URL_V2", service().apiBaseUrl()));
    env.emplace_back(std::make_unique<sessiontest::ScopedEnv>("AUTH_BASE_URL_V1", service().v1BaseUrl()));
    env.emplace_back(std::make_unique<sessiontest::ScopedEnv>("WEB_URL", root + "/web"));
    env.emplace_back(std::make_unique<sessiontest::ScopedEnv>("REMOTE_CONFIG_URL", root + "/remote-config.json"));
    env.emplace_back(std::make_unique<sessiontest::ScopedEnv>("SENTRY_DSN", root + "/sentry"));
    env.emplace_back(std::make_unique<sessiontest::ScopedEnv>("SENTRY_ENVIRONMENT", "development"));
    env.emplace_back(std::make_unique<sessiontest::ScopedEnv>("INTERNET_PROBE_URL", root + "/health"));
    env.emplace_back(std::make_unique<sessiontest::ScopedEnv>("UPDATE_FEED_URL", std::nullopt));
    env.emplace_back(std::make_unique<sessiontest::ScopedEnv>("DEV_VANTREL_TOKEN", std::nullopt));
    app::Config::resetForTesting();
    app::ApiClient::processKeychain().useStore(keychain);
    app::Preferences::setShared(preferences.get());

    engine::EngineView::Options options;
    options.loadApp = false;
    view = new engine::EngineView(options);
    (new QVBoxLayout(&window))->addWidget(view);
    window.resize(1200, 800);
    window.show();
    host.messenger = &view->messenger().app();
    host.view = view;
    host.links = &view->links();
  }

  void TearDown() override {
    app::ApiClient::processKeychain().useStore(platform::SecureStore::system());
    app::Preferences::setShared(nullptr);
    FakeServiceTest::TearDown();
  }

  template <typename T>
  T* find(const char* name) {
    return window.findChild<T*>(QString::fromLatin1(name));
  }

  sessiontest::LogCapture log;
  std::vector<std::unique_ptr<sessiontest::ScopedEnv>> env;
  sessiontest::MemorySecureStore keychain;
  std::unique_ptr<app::Preferences> preferences = app::Preferences::inMemory();
  QWidget window;
  engine::EngineView* view = nullptr;
  engine::AppHost host;
};

TEST_F(AppShellFlowTest, StartsInOrderThenANewUserSignsInByEmailAndSeesTheLibrary) {
  app::AppStartup startup(host);
  QStringList began;
  QStringList ended;
  startup.sequence().setObserver([&](const QString& step, StartupSequence::Event event) {
    (event == StartupSequence::Event::began ? began : ended).append(step + (event == StartupSequence::Event::failed ? "!" : ""));
  });
  ASSERT_TRUE(startup.sequence().replace("HotkeyService.initialize", []() -> QCoro::Task<> {
    throw std::runtime_error("no hot key monitor");
    co_return;
  }));

  auto run = startup.run();
  ASSERT_TRUE(waitUntil([&] { return run.isReady(); }, 15000));

  // Every step began, in the documented order; the failing deferred task
  // left the others and the root view running.
  EXPECT_EQ(began, startup.sequence().stepNames());
  EXPECT_EQ(startup.sequence().stepNames().indexOf("Providers.create") + 1,
            startup.sequence().stepNames().indexOf("SystemTrayService.setCallbacks"));
  EXPECT_TRUE(ended.contains("HotkeyService.initialize!"));
  EXPECT_TRUE(waitUntil([&] { return ended.contains("DictationHUD.preload"); }, 5000));
  EXPECT_TRUE(log.has("⚠️ Deferred init failed: HotkeyService.initialize"));
  EXPECT_TRUE(log.has("✅ Deferred init completed: AppRatingService.init"));
  const int configAt = log.indexOf("▶️ Start-up step: Config.initialize");
  const int holdersAt = log.indexOf("▶️ Start-up step: Providers.create");
  const int rootAt = log.indexOf("▶️ Start-up step: RootView.run");
  EXPECT_TRUE(configAt >= 0 && configAt < holdersAt && holdersAt < rootAt);
  ASSERT_NE(startup.rootView(), nullptr);
  EXPECT_EQ(view->rootWidget(), startup.rootView());

  // The runner of this test answers no permission call: the onboarding shows.
  auto* home = find<app::AdaptiveAppContent>("adaptiveAppContent");
  ASSERT_NE(home, nullptr);
  ASSERT_TRUE(waitUntil([&] { return home->content() == app::AdaptiveAppContent::Content::onboarding; }, 5000));
  auto* proceed = find<QAbstractButton>("permissionsContinueButton");
  ASSERT_NE(proceed, nullptr);
  QTest::mouseClick(proceed, Qt::LeftButton);
  // Nothing is granted: the screen says what is missing and asks once more.
  QAbstractButton* anyway = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (anyway = find<QAbstractButton>("permissionsContinueAnywayButton")) != nullptr; }, 5000));
  QTest::mouseClick(anyway, Qt::LeftButton);

  // Nobody is signed in: the sign-in screen, with the first-run sheet over it.
  ASSERT_TRUE(waitUntil([&] { return home->content() == app::AdaptiveAppContent::Content::signIn; }, 10000));
  ASSERT_TRUE(waitUntil([&] { return find<QWidget>("onboardingPage") != nullptr; }, 5000));
  // "Login" under the product video leaves the survey at once.
  QTest::mouseClick(find<QAbstractButton>("onboardingLoginButton"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return startup.rootView()->navigator()->depth() == 1; }, 5000));
  // Remembered: a later sign-in screen (sign-out, expired session) skips the sheet.
  EXPECT_EQ(preferences->getBool("onboarding_sheet_completed"), true);

  QTest::mouseClick(find<app::AuthButton>("logInButton"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return find<app::SignInPopup>("signInPopup") != nullptr; }, 5000));
  auto* popup = find<app::SignInPopup>("signInPopup");
  auto* email = popup->findChild<QLineEdit*>("emailInput");
  auto* password = popup->findChild<QLineEdit*>("passwordInput");
  auto* logIn = popup->findChild<app::AuthButton*>("popupLogInButton");

  // Typing starts in Email; an empty password sends nothing and says what is missing.
  EXPECT_TRUE(waitUntil([&] { return popup->focusWidget() == email; }, 5000));
  QTest::keyClicks(email, "demo@vantrel.test");
  QTest::mouseClick(logIn, Qt::LeftButton);
  EXPECT_TRUE(popup->passwordWasEmpty());
  EXPECT_NE(window.findChild<QWidget*>("toast-Enter your password"), nullptr);
  EXPECT_EQ(popup->focusWidget(), password);
  for (const QJsonValue& r : service().requests()) EXPECT_NE(r["path"].toString(), "/v2/account/login");

  QTest::keyClicks(password, "demo-password");
  QTest::mouseClick(logIn, Qt::LeftButton);

  ASSERT_TRUE(waitUntil([&] { return home->content() == app::AdaptiveAppContent::Content::library; }, 15000));
  // The popup closes as the library appears (hidden at once, deleted on a later turn).
  EXPECT_TRUE(waitUntil([&] {
    auto* popup = find<app::SignInPopup>("signInPopup");
    return popup == nullptr || !popup->isVisible();
  }, 5000));
  auto* library = window.findChild<app::ResponsiveLibraryLayout*>();
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->sidebar()->currentTeamId(), "team_4b81d0e2");
  EXPECT_TRUE(waitUntil([&] { return !library->sidebar()->list()->rowKeys().isEmpty(); }, 10000));
  // The loading screen came between the sign-in screen and the library.
  const int signInAt = log.indexOf("📱 Showing AuthScreen");
  const int loadingAt = log.indexOf("📱 Showing InitialLoadingScreen", signInAt);
  EXPECT_GE(loadingAt, 0);
  EXPECT_GT(log.indexOf("📱 Showing ResponsiveLibraryLayout with teamId: ", loadingAt), loadingAt);

  // From 768 points on, the tray's Settings and Output Language use the settings panel.
  window.resize(800, 700);
  testsupport::drainEvents();
  ASSERT_NE(startup.providers().tray, nullptr);
  auto& tray = startup.providers().tray->callbacks();
  ASSERT_TRUE(tray.onShowOutputLanguage);
  tray.onShowOutputLanguage();
  app::DesktopSettingsPanel* panel = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (panel = find<app::DesktopSettingsPanel>("desktopSettingsPanel")) != nullptr; },
                        5000));
  EXPECT_TRUE(waitUntil([&] { return panel->currentRoute() == "/output-language"; }, 5000));
  EXPECT_NE(startup.rootView()->navigator()->topRoute(), "/user_profile");
}

}  // namespace
