// The dictation panel on virtual time (offscreen): the clock, processing,
// the text throttle, its heights and place, the stop requests and the saved position.
#include "TestWait.h"

#include "runner/hud/DictationHUDPanel.h"
#include "runner/hud/DictationHUDView.h"
#include "runner/hud/HUDFloatingPanel.h"
#include "runner/hud/HUDStopButton.h"
#include "runner/hud/HUDTimerDisplay.h"
#include "runner/support/ScreenSpace.h"
#include "runner/support/RunnerSettings.h"
#include "timing/VirtualClock.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QTest>

namespace {

using namespace std::chrono_literals;

// Holds one panel on a virtual clock. Showing, hiding and text updates are followed by a drain of
// the event queue, and the clock is advanced by hand to end fades, throttle windows and
// animations.
class DictationPanelTest : public ::testing::Test {
 public:
  timing::VirtualClock clock;
  runner::RunnerSettings settings;
  std::unique_ptr<runner::DictationHUDPanel> hud;
  int stops = 0;

  DictationPanelTest() {
    // Current before the panel is made and cleared only after the panel is gone, because the
    // panel's timing runs on it.
    timing::Clock::setCurrent(&clock);
    hud = std::make_unique<runner::DictationHUDPanel>(settings);
    // The callback only counts. That lets a test see that asking for a stop does not hide the
    // panel by itself.
    hud->onStop = [this] { ++stops; };
  }
  ~DictationPanelTest() override {
    hud.reset();
    timing::Clock::setCurrent(nullptr);
  }

  static void settle() { testsupport::drainEvents(); }
  // Shown, the entry fade over.
  void showFully(bool offset = false) {
    hud->showHUD(offset);
    settle();
    // The entry fade lasts 120 ms and the dictation clock starts at its end, so a test that begins
    // with this helper has zero seconds elapsed.
    clock.advance(120ms);
    settle();
  }
  void text(const QString& t) {
    hud->updateTranscriptionText(t);
    settle();
  }
  // The full screen, not the area left free by bars, because the panel is placed against the full
  // frame.
  QRect screen() const { return QGuiApplication::primaryScreen()->geometry(); }
};

TEST_F(DictationPanelTest, ClockStartsAfterTheEntryFadeAndCountsFromItsStart) {
  hud->showHUD(false);
  settle();
  EXPECT_TRUE(hud->panel().isVisible());
  EXPECT_TRUE(hud->panel().isAnimating());
  EXPECT_FALSE(hud->isClockRunning()) << "not during the fade";
  clock.advance(120ms);
  EXPECT_TRUE(hud->isClockRunning());
  EXPECT_DOUBLE_EQ(hud->panel().contentScale(), 1.0);
  clock.advance(3500ms);
  // 3.5 s have passed but the clock counts whole seconds. With 62 s more it stands at 65.5 s,
  // shown as 01:05.
  EXPECT_DOUBLE_EQ(hud->elapsedTime(), 3.0);
  EXPECT_EQ(hud->view().clock().text(), QStringLiteral("00:03"));
  clock.advance(62s);
  EXPECT_EQ(hud->view().clock().text(), QStringLiteral("01:05"));
}

TEST_F(DictationPanelTest, ProcessingStatesAndTheClock) {
  // Processing then back: the clock keeps the value it had and stays still.
  showFully();
  clock.advance(2000ms);
  hud->updateProcessingState(true);
  settle();
  EXPECT_TRUE(hud->view().isProcessing());
  EXPECT_FALSE(hud->view().showsStopControl());
  EXPECT_FALSE(hud->view().stopButton().isVisible());
  hud->updateProcessingState(false);
  settle();
  // Time passes after processing has ended, to show that the clock does not resume and stays at
  // its two seconds.
  clock.advance(5000ms);
  EXPECT_FALSE(hud->isClockRunning());
  EXPECT_DOUBLE_EQ(hud->elapsedTime(), 2.0);
  EXPECT_TRUE(hud->view().showsStopControl());

  // Processing asked during the entry fade (a short press): it stands when the fade ends.
  hud->showHUD(false);
  settle();
  // 50 ms into the 120 ms fade. The next 200 ms run past its end, where the clock would have
  // started had processing not been asked for.
  clock.advance(50ms);
  hud->updateProcessingState(true);
  settle();
  clock.advance(200ms);
  settle();
  EXPECT_TRUE(hud->isProcessing());
  EXPECT_TRUE(hud->view().isProcessing());
  EXPECT_FALSE(hud->isClockRunning());
  EXPECT_DOUBLE_EQ(hud->elapsedTime(), 0.0);
}

// The window is 50 ms. "hello" shows at 0, "hello there" comes at 30 and is held until 50, "hello
// world" comes at 60 and is replaced at 80, and only the newer text shows at 100. The steps depend
// on each other's timing, so inserting one shifts the rest.
TEST_F(DictationPanelTest, TextIsThrottledTheLastOfAWindowIsShownAtItsEndAndTheSameTextDoesNotRefresh) {
  showFully();
  // Each step: time passed since the step before, the text sent (none: only time passes).
  const struct {
    const char* name;
    std::chrono::milliseconds after;
    const char* text;
    const char* shown;
    bool refreshed;
  } steps[] = {
      {"first text", 0ms, "hello", "hello", true},
      {"30 ms later: held", 30ms, "hello there", "hello", false},
      {"the window ends: the held text is shown", 20ms, nullptr, "hello there", true},
      {"10 ms after that: held", 10ms, "hello world", "hello there", false},
      {"a newer text replaces the held one", 20ms, "hello world again", "hello there", false},
      {"the window ends: only the newest is shown", 20ms, nullptr, "hello world again", true},
      {"nothing held: time alone changes nothing", 400ms, nullptr, "hello world again", false},
      {"the same text again", 100ms, "hello world again", "hello world again", false},
      {"empty text: ignored", 100ms, "", "hello world again", false},
  };
  for (const auto& s : steps) {
    const int before = hud->refreshes();
    // Time passes before the step's text is sent, so a window that ends in this step closes first
    // and the new text meets the state after it.
    clock.advance(s.after);
    settle();
    if (s.text) text(QString::fromUtf8(s.text));
    EXPECT_EQ(hud->displayLines().join(QLatin1Char('|')), QString::fromUtf8(s.shown)) << s.name;
    EXPECT_EQ(hud->refreshes() > before, s.refreshed) << s.name;
  }
  // A text held when the panel is shown again is not laid out into the new dictation.
  text(QStringLiteral("left"));
  // Comes within the window of "left", so it is held. The show has to drop it; the second that
  // follows would let a surviving timer lay it out.
  text(QStringLiteral("left over"));
  showFully();
  clock.advance(1s);
  settle();
  EXPECT_TRUE(hud->displayLines().isEmpty()) << hud->displayLines().join(QLatin1Char('|')).toStdString();
}

// An empty panel is 70 high. The first line adds 32, the next two add 24 each, and from three
// lines on it stays at 150 because no more than three are shown. The card is 20 lower than the
// panel throughout.
TEST_F(DictationPanelTest, HeightFollowsTheLinesWithTheTopEdgeFixed) {
  showFully();
  const int top = hud->panel().geometry().top();
  EXPECT_EQ(hud->panel().size(), QSize(200, 70));
  const int heights[] = {102, 126, 150, 150, 150};
  QStringList words;
  for (int n = 1; n <= 5; ++n) {
    // Two words of 20 letters do not fit in one line, so each word adds a line.
    words.append(QString(20, QChar(u'a' + n)));  // one word per line
    // Longer than the throttle window, so each text is laid out at once.
    clock.advance(100ms);
    text(words.join(QLatin1Char(' ')));
    EXPECT_EQ(hud->panel().height(), heights[n - 1]) << n << " lines";
    EXPECT_EQ(hud->panel().geometry().top(), top) << n << " lines";
    EXPECT_EQ(hud->view().cardRect().height(), heights[n - 1] - 20) << n << " lines";
  }
  // Processing keeps the height and shows no lines.
  hud->updateProcessingState(true);
  settle();
  EXPECT_TRUE(hud->view().shownLines().isEmpty());
  EXPECT_EQ(hud->panel().height(), 150);
  // Taken after the height has settled. The longer text cannot take the shown lines past three, so
  // the count must not move.
  const int resizes = hud->resizes();
  clock.advance(100ms);
  text(words.join(QLatin1Char(' ')) + QStringLiteral(" more"));
  EXPECT_EQ(hud->resizes(), resizes) << "no resize while the line count stays";
}

TEST_F(DictationPanelTest, TheLayoutMovesOverAFifthOfASecondAndANewLineRisesInWhileItFadesIn) {
  showFully();
  const runner::DictationHUDView& view = hud->view();
  // Text starts 8 below the 50 that the empty card takes. One line of 24 then makes the card 50 +
  // 8 + 24 = 82.
  const qreal firstLineTop = view.cardRect().top() + 50 + 8;
  const QString a(20, QChar(u'a')), b(20, QChar(u'b'));
  struct Step {
    const char* name;
    std::chrono::milliseconds after;  // since the change
    double cardHeight;
    double newLineOffset;  // below its place
    double newLineOpacity;
  };
  // Ease in and out: half way in time is half way in place.
  const std::vector<Step> steps = {{"at the change", 0ms, 50, 24, 0},
                                   {"half way", 100ms, 66, 12, 0.5},
                                   {"done", 200ms, 82, 0, 1}};
  text(a);
  std::chrono::milliseconds passed{0};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // Steps are given as time since the change, so only the difference to the step before is
    // advanced: 0, 100 and 100 ms.
    clock.advance(step.after - passed);
    passed = step.after;
    settle();
    // Frames come every 16 ms: within one frame of the curve.
    EXPECT_NEAR(view.animatedCardRect().height(), step.cardHeight, 2.0);
    const auto lines = view.drawnLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_NEAR(lines[0].rect.top() - firstLineTop, step.newLineOffset, 1.5);
    EXPECT_NEAR(lines[0].opacity, step.newLineOpacity, 0.06);
  }
  EXPECT_FALSE(view.isAnimatingLayout());
  EXPECT_EQ(hud->panel().height(), 102);

  // A second line: the first keeps its place (now one up from the bottom), the new one rises in.
  clock.advance(100ms);
  text(a + QLatin1Char(' ') + b);
  auto lines = view.drawnLines();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_DOUBLE_EQ(lines[0].rect.top(), firstLineTop);
  // A line with one below it takes 0.75 at once, without a fade of its own.
  EXPECT_DOUBLE_EQ(lines[0].opacity, 0.75);
  // One 24 is the second line's final place, the other is the distance it still has to rise.
  EXPECT_NEAR(lines[1].rect.top(), firstLineTop + 24 + 24, 0.5);
  EXPECT_NEAR(lines[1].opacity, 0, 0.02);
  // The window grows before the card does; otherwise its edge would cut off the rising line.
  EXPECT_EQ(hud->panel().height(), 126) << "the window has the room at once";
  clock.advance(200ms);
  settle();
  lines = view.drawnLines();
  EXPECT_DOUBLE_EQ(lines[1].rect.top(), firstLineTop + 24);
  EXPECT_DOUBLE_EQ(lines[1].opacity, 1.0);
}

TEST_F(DictationPanelTest, ALineThatGoesLeavesUpwardsWhileTheCardShrinks) {
  // The view alone, without its panel, so that only the drawing is measured.
  runner::DictationHUDView view;
  view.setState(0, false, {QStringLiteral("one"), QStringLiteral("two")});
  // Lets the two lines finish their entry, so that what follows is the removal alone.
  clock.advance(200ms);
  settle();
  view.setState(0, false, {QStringLiteral("one")});
  const qreal top = view.cardRect().top() + 50 + 8;
  clock.advance(100ms);
  settle();
  EXPECT_NEAR(view.animatedCardRect().height(), (106 + 82) / 2.0, 2.0);
  const auto lines = view.drawnLines();
  // A removed line stays in the list after the remaining ones until its animation ends, so
  // drawnLines() can be longer than the current text.
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0].text, QStringLiteral("one"));
  EXPECT_DOUBLE_EQ(lines[0].opacity, 1.0);
  EXPECT_EQ(lines[1].text, QStringLiteral("two"));
  // Its place was top + 24, and half way through it has moved up by 12 of the 24.
  EXPECT_NEAR(lines[1].rect.top(), top + 24 - 12, 1.5);
  EXPECT_NEAR(lines[1].opacity, 0.5, 0.06);
  clock.advance(100ms);
  settle();
  EXPECT_EQ(view.drawnLines().size(), 1);
  EXPECT_DOUBLE_EQ(view.animatedCardRect().height(), 82);
}

// The last line is opaque and each line above it loses 0.25, down to a floor of 0.4. The first of
// three gets 1 - 2 × 0.25 = 0.5; the first of five would get 0 and is held at 0.4.
TEST_F(DictationPanelTest, LinesFadeTowardsTheTop) {
  const struct {
    int index, count;
    double opacity;
  } cases[] = {{0, 1, 1.0}, {0, 3, 0.5}, {1, 3, 0.75}, {2, 3, 1.0}, {0, 5, 0.4}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(runner::DictationHUDView::lineOpacity(c.index, c.count), c.opacity) << c.index << "/" << c.count;
}

TEST_F(DictationPanelTest, PlacedAtTheTopRightOfTheFullFrameAnewAtEachShow) {
  showFully(false);
  // QRect's right() is the last pixel inside, hence the + 1. The 220 are the panel's width of 200
  // and a margin of 20.
  EXPECT_EQ(hud->panel().geometry(), QRect(screen().right() + 1 - 220, screen().top() + 60, 200, 70));
  hud->panel().move(30, 40);  // dragged by the user
  hud->hideHUD();
  settle();
  clock.advance(120ms);
  EXPECT_FALSE(hud->panel().isVisible());
  const QString saved = settings.string(runner::DictationHUDPanel::kPositionKey).value_or(QString());
  // The saved point is the panel's lower left corner, measured upwards from the bottom of the
  // primary screen. With a bottom of 1080, a panel at y 40 and 70 high is saved as 970.
  EXPECT_EQ(runner::pointFromText(saved), QPointF(30, runner::primaryScreenBottom() - 40 - 70)) << saved.toStdString();

  showFully(true);
  // The dragged place is saved but not used for the next show. The offset puts the panel 70 lower,
  // 130 instead of 60.
  EXPECT_EQ(hud->panel().geometry(), QRect(screen().right() + 1 - 220, screen().top() + 130, 200, 70));
}

TEST_F(DictationPanelTest, AHideThenAShowStartsClean) {
  showFully();
  text(QStringLiteral("one two three four five six seven eight nine ten eleven twelve thirteen fourteen"));
  clock.advance(3s);
  hud->hideHUD();
  settle();
  EXPECT_FALSE(hud->isClockRunning()) << "stopped at once";
  // Lets the exit fade end, so the next show starts from a hidden panel.
  clock.advance(120ms);
  showFully();
  EXPECT_TRUE(hud->displayLines().isEmpty());
  EXPECT_EQ(hud->panel().height(), 70);
  EXPECT_DOUBLE_EQ(hud->elapsedTime(), 0.0);
  EXPECT_TRUE(hud->isClockRunning());
}

TEST_F(DictationPanelTest, StopControlEscapeAndCloseEachAskOnceAndNoneHides) {
  showFully();
  QTest::mouseClick(&hud->view().stopButton(), Qt::LeftButton);
  EXPECT_EQ(stops, 1);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Sent straight to the panel, so the test does not depend on which window has the keyboard.
  QCoreApplication::sendEvent(&hud->panel(), &escape);
  EXPECT_EQ(stops, 2);
  EXPECT_TRUE(hud->isClockRunning());
  // The close is turned into a stop request: the panel stays visible, but unlike the other two
  // ways this one also stops the clock.
  hud->panel().close();
  EXPECT_EQ(stops, 3);
  EXPECT_FALSE(hud->isClockRunning()) << "a close stops the clock";
  EXPECT_TRUE(hud->panel().isVisible());
  hud->onStop = nullptr;
  QTest::mouseClick(&hud->view().stopButton(), Qt::LeftButton);  // nobody to tell: nothing happens
  EXPECT_EQ(stops, 3);
}

TEST_F(DictationPanelTest, TextBeforeAnyShowIsLaidOutWithoutShowing) {
  text(QStringLiteral("early words"));
  EXPECT_EQ(hud->displayLines(), QStringList({QStringLiteral("early words")}));
  EXPECT_FALSE(hud->panel().isVisible());
}

}  // namespace
