#include "ViewKitTest.h"

#include "features/ai_text/StreamingMarkdownBody.h"

#include <QAbstractTextDocumentLayout>
#include <QTest>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextTable>
#include <QVBoxLayout>

namespace {

using app::StreamingMarkdownBody;

class MarkdownBodyTest : public viewkit::ViewKitTest {
 protected:
  StreamingMarkdownBody* makeBody(const QString& markdown) {
    auto* body = new StreamingMarkdownBody(window());
    body->setGeometry(0, 0, 600, 100);
    body->show();
    body->setMarkdown(markdown);
    drain();
    return body;
  }

  // The viewport point in the middle of the first character of `text`.
  static QPoint pointOf(StreamingMarkdownBody* body, const QString& text) {
    const int at = body->document()->toPlainText().indexOf(text);
    EXPECT_GE(at, 0) << text.toStdString();
    QTextCursor cursor(body->document());
    cursor.setPosition(at + 1);
    return body->cursorRect(cursor).center() - QPoint(2, 0);
  }
};

TEST_F(MarkdownBodyTest, KeepsASingleLineBreakAndGrowsWithItsContent) {
  auto* body = makeBody("line one\nline two");
  const QTextBlock first = body->document()->firstBlock();
  EXPECT_EQ(first.layout()->lineCount(), 2);
  EXPECT_TRUE(first.text().contains(QChar::LineSeparator));
  const int twoLines = body->height();
  body->setMarkdown("line one\nline two\nline three\nline four");
  advance(std::chrono::milliseconds(StreamingMarkdownBody::kFrameMs));
  EXPECT_GT(body->height(), twoLines);
  EXPECT_EQ(body->heightForWidth(600), body->height());
}

TEST_F(MarkdownBodyTest, RepairsLostParagraphBreaksBeforeShowing) {
  auto* body = makeBody("first point.Second point");
  EXPECT_EQ(body->document()->blockCount(), 2);
}

TEST_F(MarkdownBodyTest, ATapOnALinkDeliversTextTargetAndTitle) {
  auto* body = makeBody("See [the **docs**](https://example.test/x \"Docs title\") and [ \u2197 ](1:05).");
  std::vector<std::array<QString, 3>> taps;
  body->setLinkTap([&](const QString& text, const QString& target, const QString& title) {
    taps.push_back({text, target, title});
  });
  QTest::mouseClick(body->viewport(), Qt::LeftButton, {}, pointOf(body, "docs"));
  QTest::mouseClick(body->viewport(), Qt::LeftButton, {}, pointOf(body, "\u2197"));
  QTest::mouseClick(body->viewport(), Qt::LeftButton, {}, pointOf(body, "See"));
  ASSERT_EQ(taps.size(), 2u);
  EXPECT_EQ(taps[0][0], "the docs");
  EXPECT_EQ(taps[0][1], "https://example.test/x");
  EXPECT_EQ(taps[0][2], "Docs title");
  EXPECT_EQ(taps[1][0].trimmed(), "\u2197");
  EXPECT_EQ(taps[1][1], "1:05");
  EXPECT_EQ(taps[1][2], "");
}

TEST_F(MarkdownBodyTest, RendersTablesAndFootnotes) {
  auto* body = makeBody("| A | B |\n|---|---|\n| 1 | 2 |\n\nClaim[^n]\n\n[^n]: The source.");
  QTextTable* table = nullptr;
  for (QTextFrame* frame : body->document()->rootFrame()->childFrames()) {
    if (auto* t = qobject_cast<QTextTable*>(frame)) table = t;
  }
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->rows(), 2);
  EXPECT_EQ(table->columns(), 2);
  EXPECT_EQ(table->cellAt(1, 1).firstCursorPosition().block().text(), "2");
  EXPECT_TRUE(body->document()->toPlainText().contains("The source."));
}

TEST_F(MarkdownBodyTest, StreamedChunksRenderAtMostOnceAFrame) {
  auto* body = makeBody("a");
  const int first = body->renderCount();
  for (const char* chunk : {"a b", "a b c", "a b c d"}) body->setMarkdown(chunk);
  EXPECT_EQ(body->renderCount(), first);
  EXPECT_TRUE(body->hasPendingRender());
  advance(std::chrono::milliseconds(StreamingMarkdownBody::kFrameMs));
  EXPECT_EQ(body->renderCount(), first + 1);
  EXPECT_EQ(body->document()->toPlainText(), "a b c d");
  body->setMarkdown("a b c d e");
  body->flush();
  EXPECT_EQ(body->document()->toPlainText(), "a b c d e");
}

}  // namespace
