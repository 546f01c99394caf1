/*
 * Checks the chat's question and answer bubbles as live widgets: width, time links, copy icon and
 * the rendering of a streamed answer. Text goes in through the constructor or setMessage, whose
 * second argument says whether the answer is still streaming, and comes back as shown markdown,
 * rendered markdown and reported taps. The streaming tests install a VirtualClock before they
 * build a bubble and move it by hand, so render pauses follow the test and not the machine. They
 * reset the current clock at their end because it is shared.
 */
#include "features/ai_text/StreamingMarkdownBody.h"
#include "features/chat/ChatAnswerBubble.h"
#include "features/chat/ChatInterface.h"
#include "features/chat/ChatQuestionBubble.h"
#include "features/chat/ChatTimestampLinks.h"
#include "utils/VirtualClock.h"
#include "widgets/TimestampButton.h"

#include <QClipboard>
#include <QTextCursor>
#include <QTextDocument>
#include <QGuiApplication>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "TestWait.h"

namespace {

using app::ChatAnswerBubble;
using app::ChatQuestionBubble;

// A view of zero or less gives 300, more than the 280 of a 432 wide view, so it is a fallback and
// not the low end of the scale. From 800 to 900 the result grows by just 3.
TEST(ChatQuestionBubble, WidthRule) {
  struct Row {
    int view;
    int width;
  };
  for (const Row& r : std::vector<Row>{{0, 300}, {-5, 300}, {432, 280}, {800, 537}, {900, 540}, {1200, 600}}) {
    SCOPED_TRACE(r.view);
    EXPECT_EQ(ChatQuestionBubble::maxWidth(r.view), r.width);
  }
}

TEST(ChatQuestionBubble, TimeControlsSeekThePlayer) {
  QList<std::chrono::milliseconds> seeks;
  ChatQuestionBubble bubble("what at [1:05] and {{TIMESTAMP:12:34}}?",
                            [&seeks](std::chrono::milliseconds d) { seeks << d; });
  bubble.resize(400, 100);
  bubble.show();
  const auto controls = bubble.timeControls();
  ASSERT_EQ(controls.size(), 2);
  for (auto* control : controls) QTest::mouseClick(control, Qt::LeftButton);
  // Both spellings become controls, in text order: [1:05] is 60 + 5 = 65 s and 12:34 is 12 * 60 +
  // 34 = 754 s.
  EXPECT_EQ(seeks, (QList<std::chrono::milliseconds>{std::chrono::seconds(65), std::chrono::seconds(754)}));
}

TEST(ChatAnswerBubble, LinksTapTimesOnlyAndTheCopyIconWaitsForTheEnd) {
  QStringList taps;
  const QString received = "At [intro](1:05) see [site](https://example.com) and 12:34.";
  ChatAnswerBubble bubble(app::ChatInterface::message("assistant", received), true,
                          [&taps](const QString& t) { taps << t; });
  bubble.resize(500, 200);
  bubble.show();
  // A time link keeps its target but trades its label for an arrow, a bare time becomes such a
  // link, and the web link stays as written.
  EXPECT_EQ(bubble.shownMarkdown(), "At [ \u2197 ](1:05) see [site](https://example.com) and [ \u2197 ](12:34).");
  EXPECT_FALSE(bubble.showsCopyIcon());

  bubble.setMessage(app::ChatInterface::message("assistant", received), false);
  EXPECT_TRUE(bubble.showsCopyIcon());
  EXPECT_EQ(bubble.copyIconTarget(), 0.0);
  bubble.setHovered(true);
  EXPECT_EQ(bubble.copyIconTarget(), 1.0);
  // The target jumps to 1.0 on hover while the opacity gets there over time, hence the wait.
  ASSERT_TRUE(testsupport::waitUntil([&] { return bubble.copyIconOpacity() == 1.0; }, 2000));

  // A user's taps on the first arrow, the web link and the second arrow.
  bubble.body()->flush();
  auto* body = bubble.body();
  const QString plain = body->toPlainText();
  // The caret behind the wanted character, moved 2 px left, lands inside its glyph. The ASSERT
  // leaves just the lambda, so a text that is not found (-1) fails the test without a click.
  const auto click = [&](qsizetype at) {
    ASSERT_GE(at, 0);
    QTest::mouseClick(body->viewport(), Qt::LeftButton, {}, body->cursorRect(int(at) + 1).center() - QPoint(2, 0));
  };
  const qsizetype firstArrow = plain.indexOf(u'\u2197');
  click(firstArrow);
  click(plain.indexOf("site"));
  click(plain.indexOf(u'\u2197', firstArrow + 1));
  EXPECT_EQ(taps, (QStringList{"1:05", "12:34"}));

  // The copy is the text as received, link syntax and all.
  bubble.copy();
  ASSERT_TRUE(testsupport::waitUntil([&] { return QGuiApplication::clipboard()->text() == received; }, 2000));
}

TEST(ChatAnswerBubble, AFastStreamIsThinnedAndItsLastPieceShows) {
  app::VirtualClock clock;
  app::Clock::setCurrent(&clock);
  {
    // The bubble lives in an inner block so that it is gone before the clock is uninstalled.
    ChatAnswerBubble bubble(app::ChatInterface::message("assistant", ""), true, {});
    QString text;
    for (int i = 0; i < 100; ++i) {  // 100 chunks, 5 ms apart: half a second
      text += QStringLiteral("word %1 at 0:%2 ").arg(i).arg(i % 60, 2, 10, QChar('0'));
      bubble.setMessage(app::ChatInterface::message("assistant", text), true);
      clock.advance(std::chrono::milliseconds(5));
      testsupport::drainEvents(1);
    }
    // 500 ms of chunks allow one push per kStreamRenderMs, with 2 to spare for the edges.
    EXPECT_LE(bubble.pushCount(), 500 / ChatAnswerBubble::kStreamRenderMs + 2);
    // The last chunk while still streaming shows once the pause ends.
    clock.advance(std::chrono::milliseconds(ChatAnswerBubble::kStreamRenderMs));
    ASSERT_TRUE(testsupport::waitUntil([&] { return bubble.renderedMarkdown() == bubble.shownMarkdown(); }, 2000));
    // The end of the stream renders at once: the clock stands still here and no render may be left
    // pending.
    bubble.setMessage(app::ChatInterface::message("assistant", text + "end"), false);
    EXPECT_EQ(bubble.renderedMarkdown(), app::ChatTimestampLinks::processTimestampLinks(text + "end"));
    EXPECT_FALSE(bubble.body()->hasPendingRender());
  }
  app::Clock::setCurrent(nullptr);
}

// A long answer streamed in pieces shows what the whole shows (fences,
// indented continuations, screenshots and time links across the pieces);
// a text that does not continue the stream starts over.
TEST(ChatAnswerBubble, ALongStreamShowsWhatTheWholeShows) {
  const QString paragraph = QStringLiteral("Decided at 12:34 to ship [it](1:05). ") .repeated(20) + "\n\n";
  const QString fence = QStringLiteral("```\ncode\n\nmore code\n```\n\n");
  const QString list = QStringLiteral("- one\n\n  continued\n- two\n\n");
  const QString answer = (paragraph + fence + list).repeated(8) + "tail [SCREENSHOT](3)\nend";
  app::VirtualClock clock;
  app::Clock::setCurrent(&clock);
  ChatAnswerBubble bubble(app::ChatInterface::message("assistant", ""), true, {});
  // Cuts after 50 characters can fall inside a link or a fence. The loop stops short of the full
  // answer, which arrives with the closing call.
  for (qsizetype at = 50; at < answer.size(); at += 50) {
    clock.advance(std::chrono::milliseconds(ChatAnswerBubble::kStreamRenderMs));  // every chunk is pushed
    bubble.setMessage(app::ChatInterface::message("assistant", answer.left(at)), true);
    EXPECT_EQ(bubble.renderedMarkdown(), app::ChatTimestampLinks::processTimestampLinks(answer.left(at))) << at;
  }
  bubble.setMessage(app::ChatInterface::message("assistant", answer), false);
  EXPECT_EQ(bubble.renderedMarkdown(), app::ChatTimestampLinks::processTimestampLinks(answer));
  EXPECT_TRUE(bubble.body()->toPlainText().endsWith("tail end"));

  bubble.setMessage(app::ChatInterface::message("assistant", "short"), true);
  bubble.setMessage(app::ChatInterface::message("assistant", "short"), false);
  EXPECT_EQ(bubble.renderedMarkdown(), "short");
  app::Clock::setCurrent(nullptr);
}

}  // namespace
