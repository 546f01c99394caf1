// The shared controls of the floating panels: the clock text, the hover
// cross-fade on virtual time, the drawn sizes, the background and the frame
// texts of the saved positions.
#include "runner/hud/HUDActionButton.h"
#include "runner/hud/HUDControlButton.h"
#include "runner/hud/HUDMenuButton.h"
#include "runner/hud/HUDStopButton.h"
#include "runner/hud/HUDTimerDisplay.h"
#include "runner/hud/HUDVisualEffectBackground.h"
#include "runner/support/ScreenSpace.h"
#include "timing/VirtualClock.h"

#include <gtest/gtest.h>

#include <QMenu>

#include <cmath>
#include <limits>

namespace {

using namespace std::chrono_literals;

// Minutes are not carried into hours, so 6000 s reads 100:00. Fractions are cut, not rounded.
// Negative, infinite and not-a-number inputs read as zero; the last two have no integer value to
// convert to.
TEST(HUDTimerDisplayTest, FormattedTimeCountsMinutesPastTheHour) {
  const struct {
    double seconds;
    const char* shown;
  } cases[] = {
      {0, "00:00"},     {0.9, "00:00"},    {65, "01:05"},
      {3599, "59:59"},  {3600, "60:00"},   {6000, "100:00"},
      {-3, "00:00"},    {std::numeric_limits<double>::quiet_NaN(), "00:00"},
      {std::numeric_limits<double>::infinity(), "00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(runner::HUDTimerDisplay::formattedTime(c.seconds), c.shown) << c.seconds;
}

// 00:11 has narrow digits and 48:08 wide ones in a proportional font. The size hint must be the
// same for both, or the layout around the clock would shift every second.
TEST(HUDTimerDisplayTest, KeepsItsWidthWhileTheDigitsChange) {
  runner::HUDTimerDisplay clock(14);
  clock.setElapsedTime(11);
  const int narrow = clock.sizeHint().width();
  clock.setElapsedTime(48 * 60 + 8);
  EXPECT_EQ(clock.sizeHint().width(), narrow);
}

// Installs a virtual clock for the controls' fades. The controls are locals of the test, so they
// are destroyed before the clock is cleared.
class HUDHoverTest : public ::testing::Test {
 public:
  timing::VirtualClock clock;
  HUDHoverTest() { timing::Clock::setCurrent(&clock); }
  ~HUDHoverTest() override { timing::Clock::setCurrent(nullptr); }
};

TEST_F(HUDHoverTest, FillCrossFadesWithinATenthOfASecondBothWays) {
  runner::HUDActionButton action(QStringLiteral("Join"));
  runner::HUDMenuButton menu([](QMenu&) {});
  runner::HUDControlButton close(runner::HUDControlButton::ButtonType::close, 20);
  runner::HUDStopButton stop(28);
  struct Case {
    const char* name;
    runner::HUDButtonBase* control;
    // Asks for the colour anew at each check, because it changes while the fade runs. The lambdas
    // refer to the controls above, which have to outlive this table.
    std::function<QColor()> fill;
    double normalAlpha, hoveredAlpha;
  };
  const std::vector<Case> cases = {
      {"action", &action, [&] { return action.fillColor(); }, 0.12, 0.18},
      {"menu", &menu, [&] { return menu.fillColor(); }, 0.12, 0.18},
      {"close", &close, [&] { return close.fillColor(); }, 0.2, 0.3},
      {"stop", &stop, [&] { return stop.fillColor(); }, 1.0, 0.8},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(c.fill().alphaF(), c.normalAlpha, 0.01) << c.name;
    c.control->setHovering(true);
    // About half of the 100 ms fade; the 52 ms below complete it.
    clock.advance(48ms);
    const double midway = c.fill().alphaF();
    // The difference is taken without its sign because the stop control fades down, from 1.0 to
    // 0.8, while the others fade up. The margin is small since the action's whole change is only
    // 0.06.
    EXPECT_GT(std::abs(midway - c.normalAlpha), 0.005) << c.name << " moves at once";
    EXPECT_GT(std::abs(midway - c.hoveredAlpha), 0.005) << c.name << " takes its time";
    clock.advance(52ms);
    EXPECT_NEAR(c.fill().alphaF(), c.hoveredAlpha, 0.01) << c.name;
    EXPECT_TRUE(c.control->isHovering());
    c.control->setHovering(false);
    clock.advance(100ms);
    EXPECT_NEAR(c.fill().alphaF(), c.normalAlpha, 0.01) << c.name;
  }
}

// Icons are half the control: 20 gives a 10 by 10 cross and a bar 10 wide and 2 high. The stop
// square is 0.32 of its control, so 36 gives 11.52.
TEST(HUDControlsTest, DrawnSizesFollowTheControlSize) {
  runner::HUDControlButton minimise(runner::HUDControlButton::ButtonType::minimize, 20);
  runner::HUDControlButton close(runner::HUDControlButton::ButtonType::close, 20);
  runner::HUDStopButton stop(36);
  // Twenty long entries, to show that the contents of the menu do not change the button's own
  // size.
  runner::HUDMenuButton menu([](QMenu& m) {
    for (int i = 0; i < 20; ++i) m.addAction(QStringLiteral("A long menu entry %1").arg(i));
  });
  EXPECT_EQ(minimise.iconRect().size(), QSizeF(10, 2));
  EXPECT_EQ(minimise.iconRect().center(), QPointF(10, 10));
  EXPECT_EQ(close.iconRect().size(), QSizeF(10, 10));
  EXPECT_EQ(minimise.size(), QSize(20, 20));
  EXPECT_NEAR(stop.squareRect().width(), 11.52, 1e-9);
  EXPECT_EQ(stop.squareRect().center(), QPointF(18, 18));
  EXPECT_EQ(menu.size(), QSize(28, 28));
  // Controls never take the keyboard from the user's window.
  for (QWidget* w : std::initializer_list<QWidget*>{&minimise, &close, &stop, &menu}) EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
}

TEST(HUDControlsTest, ClickRunsTheActionAndTheMenuOpensItsItems) {
  int runs = 0;
  runner::HUDStopButton stop(28);
  stop.click();  // no action set: nothing
  stop.setAction([&] { ++runs; });
  stop.click();
  EXPECT_EQ(runs, 1);
  QStringList built;
  runner::HUDMenuButton menu([&](QMenu& m) {
    m.addAction(QStringLiteral("Open app"));
    built.append(QStringLiteral("Open app"));
  });
  // The builder runs when the menu opens, not when the button is made, so built gets its first
  // entry here.
  menu.click();
  ASSERT_NE(menu.openMenu(), nullptr);
  EXPECT_EQ(menu.openMenu()->actions().size(), 1);
  EXPECT_EQ(built.size(), 1);
  menu.click();  // already open: no second menu
  EXPECT_EQ(built.size(), 1);
  // Closed while the button and the list captured by its builder still exist.
  menu.openMenu()->close();
}

TEST(HUDVisualEffectBackgroundTest, MaskIsARoundedSquareAndTheTintIsOptional) {
  const QImage mask = runner::HUDVisualEffectBackground::roundedMask(16);
  // Two corners of 16 and one middle pixel make 33, so index 16 is the middle of each edge and of
  // the square.
  EXPECT_EQ(mask.size(), QSize(33, 33));
  EXPECT_EQ(qAlpha(mask.pixel(0, 0)), 0) << "corner cut";
  EXPECT_EQ(qAlpha(mask.pixel(16, 16)), 255);
  EXPECT_EQ(qAlpha(mask.pixel(16, 0)), 255) << "edge middle kept";
  EXPECT_FALSE((runner::HUDVisualEffectBackground{0, 16}).hasTint());
  const runner::HUDVisualEffectBackground tinted{0.3, 16};
  EXPECT_TRUE(tinted.hasTint());
  EXPECT_NEAR(tinted.tintColor().alphaF(), 0.3, 0.005);
  // The alpha byte is masked off, leaving the colour itself, which is black.
  EXPECT_EQ(tinted.tintColor().rgb() & 0xffffff, 0u);
}

// The samples cover negative, fractional and very large values as well as an all-zero frame. Whole
// numbers are written without a decimal point.
TEST(ScreenFrameTextTest, FramesAndPointsRoundTrip) {
  const QRectF frames[] = {{1700, 950, 200, 70}, {-1920.5, 0, 360, 130}, {0, 0, 0, 0}, {12.25, -40, 1e6, 3}};
  for (const QRectF& f : frames) EXPECT_EQ(runner::frameFromText(runner::frameText(f)), f) << runner::frameText(f).toStdString();
  EXPECT_EQ(runner::frameText({1700, 950, 200, 70}), QStringLiteral("{{1700, 950}, {200, 70}}"));
  EXPECT_EQ(runner::pointText({1700, 950}), QStringLiteral("{1700, 950}"));
  EXPECT_EQ(runner::pointFromText(runner::pointText({-3.5, 1080})), QPointF(-3.5, 1080));
}

// Numbers are taken in the order they appear and the braces are not required. Missing ones become
// 0 and those past the fourth are ignored. A number that overflows, such as 1e999, becomes 0
// without spoiling the others. The overlong text holds a valid frame, but its 316 characters make
// the whole of it read as empty.
TEST(ScreenFrameTextTest, MalformedTextsReadLeniently) {
  const struct {
    const char* name;
    QString text;
    QRectF frame;
  } cases[] = {
      {"empty", QString(), {}},
      {"words", QStringLiteral("top right please"), {}},
      {"no braces", QStringLiteral("10 20 30 40"), {10, 20, 30, 40}},
      {"missing size", QStringLiteral("{{10, 20}}"), {10, 20, 0, 0}},
      {"extra numbers", QStringLiteral("{{1, 2}, {3, 4}, {5, 6}}"), {1, 2, 3, 4}},
      {"exponent and sign", QStringLiteral("{{-1e2, +2.5}, {.5, 4.}}"), {-100, 2.5, 0.5, 4}},
      {"overlong", QStringLiteral("{{1, 2}, {3, 4}}") + QString(300, QLatin1Char(' ')), {}},
      {"infinite", QStringLiteral("{{1e999, 2}, {3, 4}}"), {0, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    const QRectF read = runner::frameFromText(c.text);
    EXPECT_EQ(read, c.frame) << c.name;
  }
  // Callers can tell unreadable text from a usable frame by asking isEmpty().
  EXPECT_TRUE(runner::frameFromText(QStringLiteral("garbage")).isEmpty());
}

}  // namespace
