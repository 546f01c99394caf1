// The root view's routes and menu items that stand on their own: the
// "/user_profile" screen and the Settings item of a narrow window, the
// About dialog, the Edit menu's text actions and the screen views that
// every route change reports.
#include "FakePermissions.h"
#include "LogCapture.h"
#include "SessionTestKit.h"

#include "features/settings/SettingsProvider.h"
#include "features/settings/UserDetailsScreen.h"
#include "features/settings/account/AccountFlows.h"
#include "features/shell/AboutDialog.h"
#include "features/shell/AppMenuBar.h"
#include "widgets/navigation/AppNavigator.h"
#include "features/shell/MainWindowController.h"
#include "features/shell/RootView.h"
#include "features/shell/ScreenViewObserver.h"
#include "features/shell/SettingsHostSetup.h"
#include "services/ApiClient.h"
#include "services/AppException.h"
#include "services/models/UserSettings.h"
#include "widgets/DialogRoute.h"
#include "widgets/IconButton.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class RootViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sessiontest::initializeConfig(QStringLiteral("http://127.0.0.1:%1/v2").arg(sessiontest::closedLoopbackPort()));
  }
  static void drain() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
    }
  }

  sessiontest::LogCapture log;
  FakePermissions permissions;
  app::MainWindowController window;
  app::ApiClient client;  // nothing here reaches the service
  app::SettingsProvider settings{{.rest = client}};
};

}  // namespace

TEST_F(RootViewTest, UserProfileShowsTheUsersNameAndLeadsBack) {
  app::AppProviders providers;
  providers.settings = &settings;
  app::RootView root(providers, permissions, window);
  root.resize(800, 600);  // below the desktop width: Settings opens the screen
  root.show();
  drain();

  for (QAction* item : root.menuBar()->actions().at(0)->menu()->actions()) {
    if (item->text() == "Settings...") item->trigger();
  }
  drain();
  ASSERT_EQ(root.navigator()->topRoute(), "/user_profile");
  auto* screen = qobject_cast<app::UserDetailsScreen*>(root.navigator()->topPage());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->shownName(), "Unknown Name");

  app::UserSettings dana;
  dana.id = "usr_1";
  dana.email = "dana@vantrel.test";
  dana.name = "Dana";
  settings.setUserSettings(dana);
  EXPECT_EQ(screen->shownName(), "Dana") << "rebuilt when the settings change";

  QTest::mouseClick(screen->findChild<app::IconButton*>("userDetailsBackButton"), Qt::LeftButton);
  drain();
  EXPECT_EQ(root.navigator()->routeNames(), (QStringList{"/"}));
}

TEST_F(RootViewTest, SignOutLeavesTheSignInScreenAloneWithNoWayBackAlsoWhenClearingTheTokenFails) {
  app::AppProviders providers;
  providers.settings = &settings;
  app::RootView root(providers, permissions, window);
  root.resize(800, 600);
  root.show();
  drain();
  root.navigator()->pushNamed("/user_profile");
  drain();
  // The deletion sheet open over the settings page.
  auto* row = root.navigator()->topPage()->findChild<QAbstractButton*>("deleteAccountRow");
  ASSERT_NE(row, nullptr);
  row->click();
  drain();
  ASSERT_FALSE(root.window()->findChildren<app::DialogRoute*>(Qt::FindDirectChildrenOnly).isEmpty());

  app::AccountSession session = app::makeAccountSession(providers);
  session.clearToken = []() -> QCoro::Task<> {
    throw app::AppException(QStringLiteral("keychain locked"));
    co_return;
  };
  QCoro::waitFor(app::AccountFlows::signOut(session));
  drain();
  // The sign-in screen is the root; what it shows over itself is its own.
  const QStringList routes = root.navigator()->routeNames();
  ASSERT_FALSE(routes.isEmpty());
  EXPECT_EQ(routes.first(), "/login");
  EXPECT_FALSE(routes.contains("/user_profile"));
  while (root.navigator()->pop()) {
  }
  EXPECT_EQ(root.navigator()->routeNames(), (QStringList{"/login"})) << "nothing of the signed-in app to go back to";
  EXPECT_EQ(root.navigator()->topPage()->objectName(), "authScreen");
  for (app::DialogRoute* route : root.window()->findChildren<app::DialogRoute*>(Qt::FindDirectChildrenOnly)) {
    EXPECT_TRUE(route->isClosed()) << "the sheet over the settings closed too";
  }
}

TEST_F(RootViewTest, EveryRouteChangeReportsOneScreenView) {
  QStringList screens;
  app::AppNavigator navigator([] { return new QWidget; },
                              [](const QString& name, const QVariantMap&) -> QWidget* {
                                return name == "/login" ? new QLabel : nullptr;
                              });
  new app::ScreenViewObserver(navigator, [&](const QString& name) { screens << name; });
  navigator.pushNamed("/login");
  navigator.push(QString(), new app::AboutDialog);  // a page without a route name
  navigator.push(QStringLiteral(""), new QWidget);   // an empty name is a name
  navigator.pop();
  navigator.pop();
  navigator.popWhileNamed("/nothing-here");  // no change, no report
  navigator.replaceAll("/record", new QWidget);
  EXPECT_EQ(screens, (QStringList{"/", "/login", "AboutDialog", "", "AboutDialog", "/login", "/record"}));
  EXPECT_EQ(app::ScreenViewObserver::screenName(QString(), nullptr), "Unknown Screen");
}

TEST(AboutDialog, ShowsTheVersionAndRoomForItsTitle) {
  app::AboutDialog about;
  about.show();
  QCoreApplication::processEvents();
  auto* version = about.findChild<QLabel*>("aboutVersion");
  ASSERT_NE(version, nullptr);
  EXPECT_TRUE(version->text().startsWith("Version "));
  EXPECT_GT(version->text().size(), QStringLiteral("Version ").size());
  EXPECT_GE(about.width(), 2 * QFontMetrics(about.font()).horizontalAdvance(about.windowTitle()));
}

TEST(AppMenuBar, TheFullScreenItemSaysWhatItDoesInTheWindowsState) {
  QWidget window;
  (new QVBoxLayout(&window))->setMenuBar(new app::AppMenuBar({}, false, &window));
  auto* bar = window.findChild<app::AppMenuBar*>();
  ASSERT_NE(bar, nullptr);
  QAction* item = bar->findChild<QAction*>(QStringLiteral("fullScreenAction"));
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(item->shortcut().isEmpty());
  EXPECT_EQ(item->shortcut(), app::AppMenuBar::fullScreenShortcut());
  QMenu* view = nullptr;
  for (QAction* menu : bar->actions()) {
    if (menu->text() == QStringLiteral("View")) view = menu->menu();
  }
  ASSERT_NE(view, nullptr);
  struct Case {
    const char* name;
    bool fullScreen;
    const char* label;
  };
  for (const Case& c : {Case{"in a window", false, "Enter Full Screen"}, Case{"in full screen", true, "Exit Full Screen"},
                        Case{"back in a window", false, "Enter Full Screen"}}) {
    SCOPED_TRACE(c.name);
    window.setWindowState(c.fullScreen ? Qt::WindowFullScreen : Qt::WindowNoState);
    emit view->aboutToShow();
    EXPECT_EQ(item->text(), QString::fromLatin1(c.label));
  }
}

TEST(AppMenuBar, EditActsOnTheFocusedTextField) {
  using A = app::AppMenuBar::TextAction;
  QLineEdit line;
  QTextEdit rich;
  QPlainTextEdit plain;
  QLabel label;
  struct Case {
    const char* name;
    QWidget* field;
    std::function<QString()> text;
  };
  const std::vector<Case> cases = {
      {"line", &line, [&] { return line.text(); }},
      {"rich text", &rich, [&] { return rich.toPlainText(); }},
      {"plain text", &plain, [&] { return plain.toPlainText(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QApplication::clipboard()->setText("pasted");
    EXPECT_TRUE(app::AppMenuBar::applyTextAction(A::paste, c.field));
    EXPECT_EQ(c.text(), "pasted");
    app::AppMenuBar::applyTextAction(A::undo, c.field);
    EXPECT_EQ(c.text(), "");
    app::AppMenuBar::applyTextAction(A::redo, c.field);
    EXPECT_EQ(c.text(), "pasted");
    app::AppMenuBar::applyTextAction(A::selectAll, c.field);
    app::AppMenuBar::applyTextAction(A::cut, c.field);
    EXPECT_EQ(c.text(), "");
    EXPECT_EQ(QApplication::clipboard()->text(), "pasted");
  }
  EXPECT_FALSE(app::AppMenuBar::applyTextAction(A::paste, &label));
}
