// The explanation's demonstration on virtual time.

#include "../templates/TemplatesTestKit.h"
#include "TestWait.h"

#include "features/ask_ai/narrow/AnimatedMultiAskAI.h"

#include <gtest/gtest.h>

namespace {

using app::AnimatedMultiAskAI;
using Phase = AnimatedMultiAskAI::Phase;
using namespace std::chrono_literals;

// The clock is declared before the view, so it is installed when the view starts its timers and is
// still there when the view is destroyed.
struct Demo {
  templatestests::InstalledClock time;
  std::unique_ptr<AnimatedMultiAskAI> view = std::make_unique<AnimatedMultiAskAI>(Qt::blue);
  qint64 elapsed = 0;

  Demo() {
    view->resize(360, 320);
    view->show();
  }
  // Takes the time since the demo began, not a step: to(1399) and then to(1400) advances by 1 ms.
  // Times must therefore not go backwards.
  void to(qint64 ms) {
    time.clock.advance(std::chrono::milliseconds(ms - elapsed));
    elapsed = ms;
  }
  int ticked() const {
    int n = 0;
    for (int i = 0; i < 3; ++i) n += view->isSelected(i) ? 1 : 0;
    return n;
  }
};

// The steps stand on either side of each change. Ticks come at 1400, 2500 and 3600 ms, 1100 apart.
// Typing begins at 4100 and adds a letter every 80 ms, so the 18 letters are complete at 4100 + 18
// * 80 = 5540. The answer begins 880 ms later, at 6420.
TEST(AnimatedMultiAskAITest, TicksTypingAndAnswerFollowTheScript) {
  Demo d;
  struct Step { qint64 ms; int ticked; Phase phase; int typed; };
  for (const Step& s : {Step{1399, 0, Phase::choosing, 0}, Step{1400, 1, Phase::choosing, 0},
                        Step{2499, 1, Phase::choosing, 0}, Step{2500, 2, Phase::choosing, 0},
                        Step{3600, 3, Phase::choosing, 0}, Step{4099, 3, Phase::choosing, 0},
                        Step{4100, 3, Phase::typing, 0}, Step{4180, 3, Phase::typing, 1},
                        Step{5539, 3, Phase::typing, 17}, Step{5540, 3, Phase::typing, 18},
                        Step{6419, 3, Phase::typing, 18}, Step{6420, 3, Phase::answering, 18}}) {
    d.to(s.ms);
    EXPECT_EQ(d.ticked(), s.ticked) << s.ms;
    EXPECT_EQ(d.view->phase(), s.phase) << s.ms;
    EXPECT_EQ(d.view->typedQuestion().size(), s.typed) << s.ms;
  }
  EXPECT_EQ(d.view->typedQuestion(), "Find commonalities");
  EXPECT_TRUE(d.view->revealedAnswer().isEmpty());

  // The answer is written out; its end is the start of the hold.
  qint64 done = 0;
  // Looks every 8 ms and stops at the first complete answer. If none comes before 20 s, done stays
  // 0 and the check below fails.
  for (qint64 ms = 6420; ms < 20000 && !done; ms += 8) {
    d.to(ms);
    if (d.view->revealedAnswer() == AnimatedMultiAskAI::answer()) done = ms;
  }
  ASSERT_GT(done, 0);
  EXPECT_GT(done - 6420, AnimatedMultiAskAI::answer().size() * 8);  // it paused at line starts
  // The end of the answer is known only to within 8 ms, so the two checks leave 26 ms between them
  // for the end of the hold.
  d.to(done + 3290);
  EXPECT_EQ(d.view->phase(), Phase::answering);  // still held
  d.to(done + 3316);
  EXPECT_EQ(d.view->phase(), Phase::choosing);  // and over again
  EXPECT_EQ(d.ticked(), 0);
  EXPECT_TRUE(d.view->revealedAnswer().isEmpty());
  const qint64 loop = d.elapsed;
  // 100 ms past the first tick at 1400 and well before the second at 2500, which allows for a loop
  // that began slightly before it was noticed.
  d.to(loop + 1500);
  EXPECT_EQ(d.ticked(), 1);
}

TEST(AnimatedMultiAskAITest, TheCursorBlinksOnlyWhileTypingAndTheHintShowsWhileChoosing) {
  Demo d;
  d.to(1000);
  EXPECT_EQ(d.view->barText(), "Select files to analyze...");
  const bool before = d.view->cursorVisible();
  d.to(2000);
  EXPECT_EQ(d.view->cursorVisible(), before);
  // This time and 5100 both lie in the typing phase, half a second apart, so the cursor must have
  // changed over.
  d.to(4600);
  const bool a = d.view->cursorVisible();
  d.to(5100);
  EXPECT_NE(d.view->cursorVisible(), a);
  EXPECT_TRUE(d.view->barText().startsWith("Find"));
}

TEST(AnimatedMultiAskAITest, NothingFiresAfterTheViewGoes) {
  Demo d;
  d.to(4300);  // typing
  EXPECT_GT(d.time.clock.pendingTimers(), 0);
  // Only the view goes; the clock stays and can tell whether a timer was left behind.
  d.view.reset();
  EXPECT_EQ(d.time.clock.pendingTimers(), 0);
  d.to(20000);  // and nothing touches the gone view
}

TEST(AnimatedMultiAskAITest, AnswerLinesAreFormattedByTheirMarks) {
  using K = AnimatedMultiAskAI::Line::Kind;
  const auto lines = AnimatedMultiAskAI::formatLines(
      QString::fromUtf8("## Head\n\n\u2022 Point one \u2192\n\u2022 Plain point\nText\n\u2022\n\n"));
  // Splitting at the line breaks gives eight pieces, the last one empty. That one is dropped,
  // which leaves seven, while the empty piece before it stays as a gap.
  ASSERT_EQ(lines.size(), 7);
  EXPECT_EQ(lines[0].kind, K::heading);
  EXPECT_EQ(lines[0].text, "Head");
  EXPECT_EQ(lines[1].kind, K::gap);
  EXPECT_EQ(lines[2].kind, K::bullet);
  EXPECT_EQ(lines[2].text, "Point one");
  EXPECT_TRUE(lines[2].arrow);
  EXPECT_EQ(lines[3].text, "Plain point");
  EXPECT_FALSE(lines[3].arrow);
  EXPECT_EQ(lines[4].kind, K::plain);
  EXPECT_EQ(lines[5].kind, K::plain);  // a lone bullet waits for its space
  EXPECT_EQ(lines[6].kind, K::gap);
  // The first and last empty line add nothing.
  EXPECT_TRUE(AnimatedMultiAskAI::formatLines("\n").isEmpty());
}

}  // namespace
