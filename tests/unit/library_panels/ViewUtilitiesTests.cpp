// The sheets and window-width utilities of the shell.
#include "widgets/ClipboardUtils.h"
#include "widgets/DialogRoute.h"
#include "widgets/PanelModal.h"
#include "widgets/ModalCloseDot.h"
#include "widgets/ResponsiveUtils.h"
#include "widgets/ThemeController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <QCoroTask>

#include <gtest/gtest.h>

namespace {

using app::ResponsiveUtils;

TEST(ViewUtilities, WindowWidthRules) {
  struct Case {
    qreal width;
    bool sidebar, desktop;
  };
  // Both limits belong to the wider layout: 768 has the sidebar and 900 is desktop. The half-pixel
  // rows show that widths are not rounded first, since 767.5 would round up to 768.
  const std::vector<Case> cases = {{767.5, false, false}, {768, true, false}, {899.5, true, false}, {900, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(ResponsiveUtils::shouldShowSidebarLayout(c.width), c.sidebar);
    EXPECT_EQ(ResponsiveUtils::isDesktop(c.width), c.desktop);
  }
  QWidget window;
  window.resize(800, 600);
  // The child is not laid out and stays far narrower than 768, so the answer can come from the
  // window's 800 alone.
  auto* inner = new QWidget(&window);
  EXPECT_TRUE(ResponsiveUtils::shouldShowSidebarLayout(inner)) << "the window's width counts, not the view's";
  EXPECT_FALSE(ResponsiveUtils::isDesktop(inner));
}

TEST(ViewUtilities, HttpsLinksFromTheClipboard) {
  struct Case {
    const char* name;
    QString text;
    std::optional<QString> link;
  };
  // Spaces around the link are trimmed, but its spelling is kept: the capitals in HTTPS are
  // accepted and returned unchanged.
  const std::vector<Case> cases = {
      {"https link between spaces", "  https://media.example.com/v/42?t=3  ", "https://media.example.com/v/42?t=3"},
      {"scheme in capitals", "HTTPS://media.example.com/x", "HTTPS://media.example.com/x"},
      {"plain http", "http://media.example.com/x", std::nullopt},
      {"a bare word", "meeting", std::nullopt},
      {"empty", "", std::nullopt},
      {"only spaces", "   ", std::nullopt},
      {"relative path", "/files/x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The copy has to finish before the read. Each case replaces the clipboard text, the empty one
    // too, so no link is left over from the case before.
    QCoro::waitFor(app::ClipboardUtils::copyToClipboard(c.text));
    EXPECT_EQ(QCoro::waitFor(app::ClipboardUtils::getHttpsUrlFromClipboard()), c.link);
  }
}

TEST(ViewUtilities, ModalSizeFollowsTheWindow) {
  struct Case {
    int windowWidth, windowHeight, content;
    int width, height;
  };
  // In the last row the width is plain 35 % of 1100, which is 385 and inside the bounds. Its
  // content would need 1000 + 48, so the height is held at 80 % of 500, which is 400.
  const std::vector<Case> cases = {
      {800, 600, 100, 380, 260},     // 35 % is 280: the lower bound, and the least height
      {1400, 900, 300, 420, 348},    // 35 % is 490: 480, then 420; content plus the 48 pt header
      {1100, 500, 1000, 385, 400},   // at most 80 % of the window's height
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.windowWidth);
    EXPECT_EQ(app::PanelModal::cardWidth(c.windowWidth), c.width);
    EXPECT_EQ(app::PanelModal::cardHeight(c.content, c.windowHeight), c.height);
  }
}

TEST(ViewUtilities, SheetClosesOnTheBarrierWithoutOnCloseAndTheDotRunsIt) {
  QWidget window;
  window.resize(800, 600);
  window.show();
  int closes = 0;
  // Builds a new label for each sheet, since a widget can have one parent at a time.
  auto makeBody = [] {
    auto* body = new QLabel(QStringLiteral("Choose where the recording goes.\nIt stays in the team's library."));
    body->setObjectName(QStringLiteral("sheetBody"));
    body->setContentsMargins(20, 16, 20, 16);
    body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return body;
  };

  // The titled panel in a route whose barrier closes it.
  auto open = [&] {
    app::DialogRoute::Options options;
    options.barrierColor = app::Theme::faded(app::lightTheme().colors.text, 0.5);
    options.barrierDismissible = true;
    return app::DialogRoute::open(&window, new app::PanelModal(QStringLiteral("Export"), makeBody(), [&] { ++closes; }),
                                  options);
  };

  // Shared with the continuation by value, so the flag still exists if the test returns early at
  // an ASSERT and the sheet closes later.
  auto done = std::make_shared<bool>(false);
  open().then([done](QVariant) { *done = true; });
  auto* modal = window.findChild<app::PanelModal*>("panelModal");
  ASSERT_TRUE(modal);
  QCoreApplication::processEvents();
  // 35 % of the 800 wide window is 280, so the card has the lower bound.
  EXPECT_EQ(modal->cardRect().width(), 380);
  auto shoot = [&](const QString& t) {
    QCoreApplication::processEvents();
    window.grab().save(QStringLiteral("/tmp/shots/h3/sheet_") + t + QStringLiteral(".png"));
  };
  shoot(QStringLiteral("light"));
  app::ThemeController::instance().setBrightness(app::Theme::Brightness::dark, false);
  shoot(QStringLiteral("dark"));
  app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);

  auto* route = app::DialogRoute::of(modal);
  ASSERT_TRUE(route);
  // The click has to miss the card and land on the barrier, hence a point in the window's corner.
  QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5));
  QTRY_VERIFY(*done);
  EXPECT_EQ(closes, 0) << "the barrier closes without onClose";

  open();
  QCoreApplication::processEvents();
  auto* dot = window.findChild<app::ModalCloseDot*>("panelModalCloseDot");
  ASSERT_TRUE(dot);
  QTest::mouseClick(dot, Qt::LeftButton);
  // The count was still 0 after the barrier, so this 1 comes from the dot. It is read without a
  // wait: onClose must run within the click.
  EXPECT_EQ(closes, 1);
}

}  // namespace
