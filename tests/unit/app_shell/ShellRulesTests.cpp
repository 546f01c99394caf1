// The shell's rules apart from start-up: window size and placement, the
// close button, "/error" routes and their page, and the menu bar.
#include "features/shell/AppMenuBar.h"
#include "widgets/navigation/AppNavigator.h"
#include "features/shell/ErrorRoute.h"
#include "features/shell/ErrorScreen.h"
#include "features/shell/MainWindowController.h"
#include "features/shell/WindowRules.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using app::ErrorRoute;
using app::WindowRules;

namespace {

// Feeds the shell's rules fixed inputs and compares the results with written-out answers. Window
// size, window position and error routes are plain functions run over tables of cases, so a new
// rule usually means a new row. The window controller, error screen, navigator and menu bar are
// built as real widgets and driven through their own calls, which needs a running QApplication.
// The navigator test joins two of these parts: a route name is parsed into an ErrorRoute, whose
// fields then build the ErrorScreen that gets pushed.
TEST(WindowRules, RaisesOnlyTheDimensionsBelowTheMinimum) {
  struct Case {
    QSize resized;
    std::optional<QSize> enforced;
  };
  // Width and height are raised separately, so 900x450 keeps its width and becomes 900x500. The
  // minimum itself, 768x500, is accepted: nullopt means no correction is needed, while one pixel
  // less each way, 767x499, is corrected to 768x500.
  const std::vector<Case> cases = {
      {{700, 600}, QSize(768, 600)},  {{900, 450}, QSize(900, 500)}, {{1000, 700}, std::nullopt},
      {{768, 500}, std::nullopt},     {{767, 499}, QSize(768, 500)}, {{0, 0}, QSize(768, 500)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowRules::enforcedSize(c.resized), c.enforced) << c.resized.width() << "x" << c.resized.height();
  }
}

TEST(WindowRules, CentresOnTheDisplayUnderThePointerElseThePrimary) {
  // This display's usable area starts 25 pixels down, so a 1200x800 window lands at x = (1920 -
  // 1200) / 2 = 360 and y = 25 + (1055 - 800) / 2 = 152, with the half pixel dropped.
  const WindowRules::Display left{QRect(0, 0, 1920, 1080), QRect(0, 25, 1920, 1055), true};
  const WindowRules::Display right{QRect(1920, 0, 2560, 1440), std::nullopt, false};
  struct Case {
    const char* name;
    QPoint pointer;
    QPoint expected;
  };
  // On the second display the result is (2560 - 1200) / 2 = 680 and (1440 - 800) / 2 = 320. The
  // display's own offset of 1920 is not added. A pointer at -50,-50 lies on neither display and
  // gives the same answer as one on the first.
  const std::vector<Case> cases = {
      {"pointer on the primary", {100, 100}, {360, 152}},
      // A display without a visible area: its full size from 0,0, as reported.
      {"pointer on the second display", {2000, 500}, {680, 320}},
      {"pointer outside every display", {-50, -50}, {360, 152}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowRules::centredPosition(QSize(1200, 800), {left, right}, c.pointer), c.expected) << c.name;
  }
}

// The controller is handed a widget inside the window, yet the title, minimum size and visibility
// are read from the window around it. Being declared after the window, the controller is also
// destroyed before it.
TEST(MainWindowController, ClosingHidesTheWindowAndResizesAreReported) {
  QWidget window;
  auto* inside = new QWidget(&window);
  (new QVBoxLayout(&window))->addWidget(inside);
  app::MainWindowController controller;
  controller.attach(inside);
  int closes = 0;
  QList<QSize> sizes;
  // Hiding is done by this callback, so the hidden window checked below shows that the close event
  // reached onClose.
  controller.onClose = [&] {
    ++closes;
    controller.hide();
  };
  // Both callbacks are set before the show sequence so that resizes made during it are recorded
  // too.
  controller.onResize = [&](const QSize& size) { sizes.append(size); };
  controller.runShowSequence();
  ASSERT_TRUE(window.isVisible());
  EXPECT_EQ(window.minimumSize(), QSize(768, 500));
  EXPECT_EQ(window.windowTitle(), "Vantrel");

  // A new QCloseEvent starts out accepted, so finding it not accepted proves that the close was
  // refused. sendEvent delivers it before returning, so the results can be checked at once.
  QCloseEvent close;
  QApplication::sendEvent(&window, &close);
  EXPECT_FALSE(close.isAccepted());
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(window.isVisible());
  // last() must not be called on an empty list, so the test stops here if no resize was reported.
  ASSERT_FALSE(sizes.isEmpty());
  EXPECT_EQ(sizes.last(), QSize(1200, 800));
}

TEST(ErrorRoute, ReadsCodeTitleAndDescriptionFromTheRouteName) {
  struct Case {
    QString name;
    std::optional<ErrorRoute> expected;
  };
  // Two kinds of "nothing" must stay apart: nullopt says the name is no error route, while an
  // empty ErrorRoute says it is one without usable details. A code counts only if the whole text
  // is a number that fits an int, so "12x" and 99999999999 are dropped but -7 is kept. Percent
  // escapes in texts are decoded, and "/errors/whatever" still counts as an error route.
  const std::vector<Case> cases = {
      {"/error?errorCode=4004", ErrorRoute{4004, std::nullopt, std::nullopt}},
      {"/error?errorCode=abc", ErrorRoute{}},
      {"/error?errorCode=12x", ErrorRoute{}},
      {"/error?errorCode=", ErrorRoute{}},
      {"/error?errorCode=-7", ErrorRoute{-7, std::nullopt, std::nullopt}},
      {"/error?errorCode=99999999999", ErrorRoute{}},
      {"/error?errorTitle=Gone%20away&errorDescription=Try%20later", ErrorRoute{std::nullopt, "Gone away", "Try later"}},
      {"/errors/whatever", ErrorRoute{}},
      {"/login", std::nullopt},
      {"/unknown", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorRoute::fromRouteName(c.name), c.expected) << c.name.toStdString();
}

TEST(ErrorRoute, ReadsTheArgumentMap) {
  // The code may arrive as a number or as numeric text; other text leaves it unset. The extra
  // parentheses around the expected value keep the macro from splitting it at the commas inside
  // its braces.
  EXPECT_EQ(ErrorRoute::fromArguments({{"errorCode", 4000}, {"errorTitle", "T"}}), (ErrorRoute{4000, "T", std::nullopt}));
  EXPECT_EQ(ErrorRoute::fromArguments({{"errorCode", "4004"}}), (ErrorRoute{4004, std::nullopt, std::nullopt}));
  EXPECT_EQ(ErrorRoute::fromArguments({{"errorCode", "four"}}), ErrorRoute{});
  EXPECT_EQ(ErrorRoute::fromArguments({}), ErrorRoute{});
}

TEST(ErrorScreen, FillsWhatIsNotGivenFromTheEntryOfItsCode) {
  struct Case {
    std::optional<int> code;
    std::optional<QString> title;
    QString shownTitle;
    QString shownCode;
  };
  // A given title wins over the code's entry, though the code is still shown. An unlisted code
  // such as 1234 keeps its number under the general title, while a missing code is shown as 5000.
  const std::vector<Case> cases = {
      {4004, std::nullopt, "Uh-oh! We can't find your video", "Error 4004"},
      {4000, std::nullopt, "Record invitation link has been expired", "Error 4000"},
      {1234, std::nullopt, "Something went wrong", "Error 1234"},
      {std::nullopt, std::nullopt, "Something went wrong", "Error 5000"},
      {4004, "Own title", "Own title", "Error 4004"},
  };
  for (const Case& c : cases) {
    app::ErrorScreen screen(c.code, c.title, std::nullopt);
    EXPECT_EQ(screen.shownTitle(), c.shownTitle);
    EXPECT_EQ(screen.shownCode(), c.shownCode);
  }
  app::ErrorScreen own(std::nullopt, std::nullopt, QStringLiteral("Details"));
  EXPECT_EQ(own.shownDescription(), "Details");
}

TEST(AppNavigator, NamedRoutesComeFromTheTableAndUnknownOnesYieldNothing) {
  // The first function supplies the home page, and the second is the route table, where nullptr
  // means the name is unknown.
  app::AppNavigator navigator([] { return new QWidget; },
                              [](const QString& name, const QVariantMap&) -> QWidget* {
                                if (const auto route = ErrorRoute::fromRouteName(name)) {
                                  return new app::ErrorScreen(route->errorCode, route->errorTitle,
                                                              route->errorDescription);
                                }
                                return nullptr;
                              });
  // A refused name must leave the stack as it was, which is why "/nowhere" is absent from the
  // route names read below.
  EXPECT_FALSE(navigator.pushNamed("/nowhere"));
  EXPECT_TRUE(navigator.pushNamed("/error?errorCode=4004"));
  EXPECT_EQ(navigator.routeNames(), (QStringList{"/", "/error?errorCode=4004"}));
  navigator.push("/shared", new QWidget);
  navigator.push("/shared", new QWidget);
  // Both "/shared" pages go in one call and popping stops at the error page, leaving depth 2: home
  // and the error page.
  navigator.popWhileNamed("/shared");
  EXPECT_EQ(navigator.depth(), 2);
  navigator.replaceAll("/login", new QWidget);
  EXPECT_EQ(navigator.routeNames(), (QStringList{"/login"}));
  // The last remaining page can't be popped, so the stack doesn't become empty this way.
  EXPECT_FALSE(navigator.pop());
  // replaceAll had removed "/" as well, so the reset has to bring the home page back rather than
  // pop down to it.
  navigator.resetToHome();
  EXPECT_EQ(navigator.routeNames(), (QStringList{"/"}));
}

// Menu titles with their shortcuts ("" for none), dividers as "--".
QStringList describe(const QMenu* menu) {
  QStringList items;
  for (const QAction* a : menu->actions()) {
    // Portable text spells a shortcut the same way on each platform, so the expected strings can
    // be fixed.
    items.append(a->isSeparator() ? QStringLiteral("--")
                                  : a->text() + QLatin1Char('|') + a->shortcut().toString(QKeySequence::PortableText));
  }
  return items;
}

TEST(AppMenuBar, HasSixMenusWithCtrlShortcutsAndUpdatesOnlyForDirectInstalls) {
  const app::AppMenuBar direct({}, true);
  const app::AppMenuBar store({}, false);
  QStringList titles;
  for (const QAction* a : direct.actions()) titles.append(a->text());
  EXPECT_EQ(titles, (QStringList{"Vantrel", "File", "Edit", "View", "Window", "Help"}));
  EXPECT_FALSE(direct.isNativeMenuBar());

  const auto menu = [](const app::AppMenuBar& bar, int i) { return bar.actions().at(i)->menu(); };
  // Labels are compared character by character: the updates item ends in a single ellipsis
  // character, the settings item in three full stops. Without the updates item its divider goes
  // too, so the store menu has no two dividers in a row.
  EXPECT_EQ(describe(menu(direct, 0)),
            (QStringList{"About Vantrel|", "--", "Check for Updates…|", "--", "Settings...|Ctrl+,", "--",
                         "Quit Vantrel|Ctrl+Q"}));
  EXPECT_EQ(describe(menu(store, 0)),
            (QStringList{"About Vantrel|", "--", "Settings...|Ctrl+,", "--", "Quit Vantrel|Ctrl+Q"}));
  EXPECT_EQ(describe(menu(direct, 1)),
            (QStringList{"New Audio Recording|Ctrl+Shift+N", "New Screen Recording|Ctrl+Shift+R",
                         "New Dictation|Ctrl+Shift+D", "--", "Import URL...|Ctrl+Shift+I",
                         "Upload Recording...|Ctrl+Shift+U", "--", "New Folder|Ctrl+Alt+N"}));
  // The editing shortcuts follow the platform's own bindings, and Redo differs between platforms,
  // so the expected text is looked up instead of written out.
  const auto keys = [](QKeySequence::StandardKey key) { return QKeySequence(key).toString(QKeySequence::PortableText); };
  EXPECT_EQ(describe(menu(direct, 2)),
            (QStringList{"Undo|" + keys(QKeySequence::Undo), "Redo|" + keys(QKeySequence::Redo), "--",
                         "Cut|" + keys(QKeySequence::Cut), "Copy|" + keys(QKeySequence::Copy),
                         "Paste|" + keys(QKeySequence::Paste), "Select All|" + keys(QKeySequence::SelectAll)}));
  // Pins one looked-up key to a literal, since the comparison above would also pass if both sides
  // were empty.
  EXPECT_EQ(keys(QKeySequence::Copy), "Ctrl+C");
  EXPECT_EQ(describe(menu(direct, 3)).first(), "Toggle Compact Mode|Ctrl+L");
  EXPECT_EQ(describe(menu(direct, 4)).last(), "Bring All to Front|");
  EXPECT_EQ(describe(menu(direct, 5)), (QStringList{"Vantrel Help|", "Visit Website|"}));

  EXPECT_EQ(app::AppMenuBar::uploadExtensions().size(), 19);
  EXPECT_EQ(app::AppMenuBar::uploadExtensions().first(), "mp4");
  EXPECT_EQ(app::AppMenuBar::uploadExtensions().last(), "alac");
}

TEST(AppMenuBar, EachItemCallsItsHandler) {
  QStringList called;
  app::AppMenuBar::Handlers h;
  h.newFolder = [&] { called << "newFolder"; };
  h.toggleCompactMode = [&] { called << "compact"; };
  const app::AppMenuBar bar(h, false);
  // Items are reached by position: last in File is New Folder, first in View is Toggle Compact
  // Mode. Reordering those menus breaks this test even when the handlers still work.
  bar.actions().at(1)->menu()->actions().last()->trigger();
  bar.actions().at(3)->menu()->actions().first()->trigger();
  bar.actions().at(5)->menu()->actions().first()->trigger();  // no handler: nothing happens
  EXPECT_EQ(called, (QStringList{"newFolder", "compact"}));
}

}  // namespace
