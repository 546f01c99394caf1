#include "MarkdownCases.h"
#include "OpenWatch.h"
#include "ViewKitTest.h"

#include "features/ai_text/MarkdownConverter.h"
#include "features/ai_text/StreamingMarkdownBody.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QScreen>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextTable>
#include <QVBoxLayout>

#include <random>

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
    const int at = int(body->toPlainText().indexOf(text));
    EXPECT_GE(at, 0) << text.toStdString();
    return body->cursorRect(at + 1).center() - QPoint(2, 0);
  }
};

TEST_F(MarkdownBodyTest, KeepsASingleLineBreakAndGrowsWithItsContent) {
  auto* body = makeBody("line one\nline two");
  const QTextBlock first = body->blockDocument(0)->firstBlock();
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
  EXPECT_EQ(body->wholeDocument()->blockCount(), 2);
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

// Every render costs something of its own besides what it adds, and more
// the longer the answer: a long answer waits longer between renders (at
// most kLongestGapMs), and its last piece still shows once the gap ends.
TEST_F(MarkdownBodyTest, ALongerAnswerRendersLessOftenAndItsLastPieceStillShows) {
  struct Row {
    qsizetype characters;
    int gapMs;
  };
  const std::vector<Row> rows = {{1, StreamingMarkdownBody::kFrameMs},
                                 {40 * 1024, StreamingMarkdownBody::kFrameMs + 10},
                                 {400 * 1024, StreamingMarkdownBody::kLongestGapMs}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.characters);
    QString text = QStringLiteral("A sentence of the answer.\n\n").repeated(row.characters / 27 + 1);
    text.truncate(row.characters);
    EXPECT_EQ(StreamingMarkdownBody::renderGapMs(text.size()), row.gapMs);
    auto* body = makeBody(text);
    body->flush();
    const int renders = body->renderCount();
    for (const char* more : {" one", " two", " three"}) {
      text += QString::fromLatin1(more);
      body->setMarkdown(text);
    }
    advance(std::chrono::milliseconds(row.gapMs - 1));
    EXPECT_EQ(body->renderCount(), renders);
    advance(std::chrono::milliseconds(1));
    EXPECT_EQ(body->renderCount(), renders + 1);
    EXPECT_FALSE(body->hasPendingRender());
    EXPECT_TRUE(body->wholeDocument()->toPlainText().endsWith(QStringLiteral("one two three")));
    delete body;
  }
}

TEST_F(MarkdownBodyTest, RendersTablesAndFootnotes) {
  auto* body = makeBody("| A | B |\n|---|---|\n| 1 | 2 |\n\nClaim[^n]\n\n[^n]: The source.");
  QTextTable* table = nullptr;
  const auto shown = body->wholeDocument();
  for (QTextFrame* frame : shown->rootFrame()->childFrames()) {
    if (auto* t = qobject_cast<QTextTable*>(frame)) table = t;
  }
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->rows(), 2);
  EXPECT_EQ(table->columns(), 2);
  EXPECT_EQ(table->cellAt(1, 1).firstCursorPosition().block().text(), "2");
  EXPECT_TRUE(shown->toPlainText().contains("The source."));

  // Notes after a list: no empty bullet between them.
  body->setMarkdown("- a point[^n]\n\n[^n]: The source.");
  body->flush();
  const auto notes = body->wholeDocument();
  for (QTextBlock block = notes->begin(); block.isValid(); block = block.next()) {
    if (block.textList()) EXPECT_FALSE(block.text().trimmed().isEmpty());
  }
}

TEST_F(MarkdownBodyTest, StreamedChunksRenderAtMostOnceAFrame) {
  auto* body = makeBody("a");
  const int first = body->renderCount();
  for (const char* chunk : {"a b", "a b c", "a b c d"}) body->setMarkdown(chunk);
  EXPECT_EQ(body->renderCount(), first);
  EXPECT_TRUE(body->hasPendingRender());
  advance(std::chrono::milliseconds(StreamingMarkdownBody::kFrameMs));
  EXPECT_EQ(body->renderCount(), first + 1);
  EXPECT_EQ(body->wholeDocument()->toPlainText(), "a b c d");
  body->setMarkdown("a b c d e");
  body->flush();
  EXPECT_EQ(body->wholeDocument()->toPlainText(), "a b c d e");
}

// An answer with every block kind the converter writes, some twice, and the
// places where a cut is easy to get wrong (a blank line inside a fence, a
// loose list, a paragraph right after a table, lazy quote lines).
const char* const kEveryBlockKind =
    "# Summary\n\nThe team met.Next steps follow [01:05](65) and [docs](https://example.test/d \"Docs\").\n"
    "A second line\n\n"
    "## Summary\n\n"
    "- **Owner**: Dana\n- Risks: the _export_ path\n  - nested [\u2197](312)\n\n"
    "1. first\n\n2. second, loose\n\n"
    "- [ ] open task\n- [x] done task\n\n"
    "| Topic | Owner |\n|---|---|\n| Onboarding | [Dana](https://example.test/dana) |\n| Pricing | Lee |\n"
    "Right after the table.\n\n"
    "```js\nconst a = 1;\n\nconst b = 2;\n```\n\n"
    "> A quote\nlazy line\n\n"
    "> [!NOTE]\n> Keep it simple :rocket:\n\n"
    "Claim[^n] and ~~old~~ new, see https://example.test/bare.\n\n"
    "---\n\n"
    "Last paragraph with `code_span`.\n\n"
    "[^n]: The source.\n";

// What one import of the whole answer shows.
QString wholeRender(const StreamingMarkdownBody& body, const QString& markdown) {
  QTextDocument doc;
  doc.setDocumentMargin(0);
  doc.setDefaultFont(body.wholeDocument()->defaultFont());
  doc.setDefaultStyleSheet(body.wholeDocument()->defaultStyleSheet());
  doc.setHtml(app::MarkdownConverter::toHtml(app::MarkdownConverter::fixMissingParagraphBreaks(markdown)).trimmed());
  return doc.toHtml();
}

QStringList anchorsOf(const QTextDocument& doc) {
  QStringList out;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      if (format.isAnchor() && !format.anchorHref().isEmpty()) out << it.fragment().text() + u'>' + format.anchorHref();
    }
  }
  return out;
}

TEST_F(MarkdownBodyTest, AStreamedAnswerShowsWhatOneRenderOfTheWholeShows) {
  // Also with a reference link whose definition comes later, a heading
  // named as an earlier one and a table right before the open blocks.
  const QString answers[] = {
      QString::fromUtf8(kEveryBlockKind),
      QString::fromUtf8(kEveryBlockKind).replace("[docs](https://example.test/d \"Docs\")", "[docs][ref]") +
          "\n# Summary\n\n| a |\n|---|\n| 1 |\n\nafter\n\n```\ncode\n```\n\n- after code\n\n"
          "| t |\n|---|\n| 1 |\n\n- after table\n- second\n\n[ref]: https://example.test/ref\n\nend",
  };
  for (const unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    const QString& answer = answers[seed % 2];
    auto* body = makeBody("");
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> chunk(1, seed % 2 ? 7 : 40);
    for (qsizetype at = 0; at < answer.size();) {
      at = std::min(answer.size(), at + chunk(random));
      body->setMarkdown(answer.left(at));
      body->flush();
      // Every step, not only the end: a wrong cut shows mid-stream first.
      ASSERT_EQ(body->wholeDocument()->toHtml().toStdString(), wholeRender(*body, answer.left(at)).toStdString());
    }
    QTextDocument whole;
    whole.setHtml(wholeRender(*body, answer));
    EXPECT_EQ(body->wholeDocument()->toPlainText(), whole.toPlainText());
    EXPECT_EQ(anchorsOf(*body->wholeDocument()), anchorsOf(whole));
    EXPECT_GE(anchorsOf(whole).size(), 6);
    delete body;
  }
}

// Each kind of thing the view shows, rendered whole and streamed in random
// pieces: the same text (tables' and breaks' marks included), the same links
// with their targets and titles, the same copy of a select-all.
TEST_F(MarkdownBodyTest, EveryCaseStreamedInPiecesShowsWhatTheWholeShows) {
  const std::vector<markdowncases::Case> rows = markdowncases::all();
  const auto linksOf = [](const QTextDocument& doc) {
    QStringList out;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        if (format.isAnchor() && !format.anchorHref().isEmpty()) {
          out << it.fragment().text() + u'>' + format.anchorHref() + u'>' + format.toolTip();
        }
      }
    }
    return out;
  };
  const auto copyOf = [](StreamingMarkdownBody* body) {
    body->selectAll();
    std::unique_ptr<QMimeData> copy(body->createMimeDataFromSelection());
    body->clearSelection();
    return copy->text();
  };
  for (const markdowncases::Case& row : rows) {
    SCOPED_TRACE(row.name);
    auto* whole = makeBody(row.markdown);
    const QString text = whole->wholeDocument()->toRawText();
    const QStringList links = linksOf(*whole->wholeDocument());
    const QString copied = copyOf(whole);
    EXPECT_FALSE(text.isEmpty());
    for (const unsigned seed : {7u, 8u, 9u}) {
      SCOPED_TRACE(seed);
      auto* streamed = makeBody(QString());
      std::mt19937 random(seed);
      std::uniform_int_distribution<int> piece(1, seed == 7u ? 3 : 25);
      for (qsizetype at = 0; at < row.markdown.size();) {
        at = std::min(row.markdown.size(), at + piece(random));
        streamed->setMarkdown(row.markdown.left(at));
        if (random() % 3 == 0) streamed->flush();  // sometimes several pieces a frame
      }
      streamed->flush();
      EXPECT_TRUE(streamed->wholeDocument()->toRawText() == text);
      EXPECT_EQ(linksOf(*streamed->wholeDocument()), links);
      EXPECT_TRUE(copyOf(streamed) == copied);
      delete streamed;
    }
    delete whole;
  }
}

// The view repaints only below what changed: what is on screen after a
// stream (blocks growing, a table row by row, a block replaced by a shorter
// one) is what a fresh paint of the whole shows.
TEST_F(MarkdownBodyTest, WhatAStreamLeavesOnScreenIsAFreshPaint) {
  auto* body = makeBody(QString());
  body->setGeometry(0, 0, 600, 400);
  const QString answer = QString::fromUtf8(kEveryBlockKind);
  for (qsizetype at = 0; at < answer.size(); at += 9) {
    body->setMarkdown(answer.left(at));
    body->flush();
    drain();
  }
  body->setMarkdown("Short now.\n\n| a |\n|---|\n| 1 |");
  body->flush();
  drain();
  QScreen* screen = window()->screen();
  ASSERT_NE(screen, nullptr);
  const QPoint origin = body->viewport()->mapTo(window(), QPoint(0, 0));
  const QSize size(body->viewport()->width(), std::min(body->viewport()->height(), 400));
  const QImage shown =
      screen->grabWindow(window()->winId(), origin.x(), origin.y(), size.width(), size.height()).toImage().convertToFormat(QImage::Format_RGB32);
  body->viewport()->repaint();
  drain();
  const QImage fresh =
      screen->grabWindow(window()->winId(), origin.x(), origin.y(), size.width(), size.height()).toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(shown.isNull());
  EXPECT_TRUE(shown == fresh);
  delete body;
}

TEST_F(MarkdownBodyTest, AWholeAnswerOrOneThatIsNotAContinuationStartsOver) {
  const QString answer = QString::fromUtf8(kEveryBlockKind);
  auto* body = makeBody(answer);
  EXPECT_EQ(body->wholeDocument()->toHtml().toStdString(), wholeRender(*body, answer).toStdString());
  const QString longer = answer + "\nMore after the notes\n\n- and a list";
  const QString retitled = QString(longer).replace("# Summary", "# Outline");
  // A note's definition edited away after the block that refers to it settled.
  const QString notes = "Intro[^a].\n\nOne.\n\nTwo.\n\nThree.\n\n[^a]: Note.";
  const QString notesGone = QString(notes).replace("[^a]: Note.", "[^b]: Note.");
  for (const QString& next : {longer, retitled, QString("# Two\n\nfirst body"), QString(), QString("plain"),
                              QString("plain\n\n| a |\n|---|\n| 1 |"), answer, notes, notesGone}) {
    body->setMarkdown(next);
    body->flush();
    EXPECT_EQ(body->wholeDocument()->toHtml().toStdString(), wholeRender(*body, next).toStdString()) << next.toStdString();
  }
}

// A "(" that never closes holds the paragraph pass's cut back, so settled
// blocks lie after it: an edit among them, or before the "(", shows, and
// the text streams on from the edit as the whole shows.
TEST_F(MarkdownBodyTest, AnEditOfSettledBlocksBehindAnOpenParenthesisShows) {
  QString answer = QStringLiteral("Intro (an aside left open.\n\n");
  for (int i = 0; i < 12; ++i) answer += QStringLiteral("Paragraph %1 of the answer.\n\n").arg(i);
  answer += QStringLiteral("| a |\n|---|\n| 1 |\n\nLast");
  struct Row {
    const char* name;
    QString edited;
  };
  const std::vector<Row> rows = {
      {"among the settled blocks", QString(answer).replace("Paragraph 5 of", "Paragraph X of")},
      {"a settled block grows", QString(answer).replace("Paragraph 9 of the answer.", "Paragraph 9 of the answer, longer.")},
      {"before the parenthesis", QString(answer).replace("Intro", "Entry")},
      {"a settled block goes", QString(answer).remove("Paragraph 7 of the answer.\n\n")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto* body = makeBody("");
    for (qsizetype at = 7; at < answer.size(); at += 7) {
      body->setMarkdown(answer.left(at));
      advance(std::chrono::milliseconds(StreamingMarkdownBody::kFrameMs));
    }
    body->setMarkdown(answer);
    body->flush();
    ASSERT_EQ(body->wholeDocument()->toHtml().toStdString(), wholeRender(*body, answer).toStdString());
    body->setMarkdown(row.edited);
    body->flush();
    EXPECT_EQ(body->wholeDocument()->toHtml().toStdString(), wholeRender(*body, row.edited).toStdString());
    const QString more = row.edited + QStringLiteral(" words.\n\nAnd after.");
    for (qsizetype at = row.edited.size() + 5; at < more.size(); at += 5) {
      body->setMarkdown(more.left(at));
      advance(std::chrono::milliseconds(StreamingMarkdownBody::kFrameMs));
    }
    body->setMarkdown(more);
    body->flush();
    EXPECT_EQ(body->wholeDocument()->toHtml().toStdString(), wholeRender(*body, more).toStdString());
    delete body;
  }
}

// A long text shown at once (a stored answer): the first frame converts a
// share of it, not the whole (also a text that footnotes tie together), and lays out only what is near the screen; the frames after bring
// the rest, also while more text streams in, and the end is what one import
// of the whole shows. A new sheet too lays out only what is near the screen.
TEST_F(MarkdownBodyTest, ALongTextShownAtOnceStartsWithAScreenfulAndEndsWhole) {
  // Every block kind but the footnote, and every kind.
  const QString local = QString::fromUtf8(kEveryBlockKind).replace("[^n]: The source.\n", "").replace("Claim[^n]", "Claim");
  struct Row {
    const char* name;
    QString text;
    bool spread;  // converted over several frames
  };
  const std::vector<Row> rows = {
      {"blocks that settle", local.repeated(300), true},
      {"footnotes settle too", QString::fromUtf8(kEveryBlockKind).repeated(300), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_GT(row.text.size(), 4 * StreamingMarkdownBody::kConvertPerFrame);
    auto* body = makeBody(row.text);
    QTextDocument whole;
    whole.setHtml(wholeRender(*body, row.text));
    const QString shownFirst = body->wholeDocument()->toPlainText();
    EXPECT_LT(body->laidOutCount(), body->blockCount() / 3);
    EXPECT_GT(body->laidOutCount(), 0);
    if (row.spread) {
      EXPECT_TRUE(body->hasPendingRender());
      EXPECT_TRUE(whole.toPlainText().startsWith(shownFirst.left(1000)));
      EXPECT_GT(shownFirst.size(), 1000);
      EXPECT_LT(shownFirst.size(), whole.toPlainText().size() / 3);
    } else {
      EXPECT_FALSE(body->hasPendingRender());
      EXPECT_TRUE(shownFirst == whole.toPlainText());
    }
    // More text comes while the rest is still going in.
    advance(std::chrono::milliseconds(StreamingMarkdownBody::kFrameMs));
    const QString more = row.text + "\n\n## After\n\n| x |\n|---|\n| 1 |\n\nend";
    body->setMarkdown(more);
    int frames = 0;
    while (body->hasPendingRender() && frames++ < 400) advance(std::chrono::milliseconds(StreamingMarkdownBody::kFrameMs));
    ASSERT_FALSE(body->hasPendingRender());
    if (row.spread) EXPECT_GT(frames, 2);
    EXPECT_EQ(body->wholeDocument()->toHtml().toStdString(), wholeRender(*body, more).toStdString());
    // A new sheet: flush() shows the whole at once, laid out near the screen only.
    body->setDocumentStyle(QStringLiteral("p { margin-bottom: 2px; }"));
    body->flush();
    drain();
    EXPECT_LT(body->laidOutCount(), body->blockCount() / 3);
    EXPECT_GT(body->laidOutCount(), 0);
    EXPECT_EQ(body->wholeDocument()->toHtml().toStdString(), wholeRender(*body, more).toStdString());
    delete body;
  }
}

// Owners hand their sheet with each new text: the same sheet again leaves
// the document as it is (a selection stays); another one renders anew with it.
TEST_F(MarkdownBodyTest, TheSameStyleSheetAgainKeepsWhatIsShown) {
  auto* body = makeBody("");
  const QString css = QStringLiteral("p { margin-bottom: 3px; }");
  body->setDocumentStyle(css);
  body->setMarkdown("First paragraph, finished.\n\nSecond");
  body->flush();
  body->select(0, 5);
  const int renders = body->renderCount();
  body->setDocumentStyle(css);
  EXPECT_EQ(body->renderCount(), renders);
  EXPECT_EQ(body->selectedText(), "First");
  body->setDocumentStyle(QStringLiteral("p { margin-bottom: 9px; }"));
  body->flush();
  EXPECT_GT(body->renderCount(), renders);
  EXPECT_EQ(body->wholeDocument()->defaultStyleSheet(), "p { margin-bottom: 9px; }");
  EXPECT_EQ(body->wholeDocument()->toHtml().toStdString(), wholeRender(*body, body->markdown()).toStdString());
}

TEST_F(MarkdownBodyTest, ASelectionInAFinishedParagraphSurvivesTheStream) {
  auto* body = makeBody("First paragraph, finished.\n\nSecond");
  body->select(0, 5);
  for (const char* next : {"First paragraph, finished.\n\nSecond grows", "First paragraph, finished.\n\nSecond grows\n\n- a"}) {
    body->setMarkdown(next);
    body->flush();
    EXPECT_EQ(body->selectedText(), "First");
  }
}

// AI-written text names files to show: neither the shown document, nor a
// streamed continuation, nor the copy laid out for another width may open
// them. A FIFO would hang the UI thread for good, a real file would be shown.
TEST_F(MarkdownBodyTest, NoPictureOrStyleSheetInTheTextOpensAFile) {
  QTemporaryDir dir;
  const QString canary = dir.filePath("canary.png");
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(canary));
  const QString fifo = dir.filePath("pipe.png");
  struct Form {
    const char* name;
    const char* markdown;  // %1: the file's path
  };
  const std::vector<Form> forms = {
      {"a Markdown picture", "![x](%1)"},
      {"a picture in a paragraph", "Look: ![x](%1) here"},
      {"an img tag", "<img src=\"%1\">"},
      {"an img tag with a file URL", "<img src=\"file://%1\">"},
      {"an img tag inside a paragraph", "Text <img src=\"%1\" width=\"20\"> more"},
      {"a style sheet link", "<link rel=\"stylesheet\" href=\"%1\">"},
      // Qt's import reads a linked sheet that says its type (the view's importer too).
      {"a typed style sheet link", "<link rel=\"stylesheet\" type=\"text/css\" href=\"%1\">"},
      {"a picture in a table cell", "| a |\n|---|\n| ![x](%1) |"},
  };
  for (const Form& form : forms) {
    for (const QString& path : {canary, fifo}) {
      SCOPED_TRACE(std::string(form.name) + " of " + path.toStdString());
      testsupport::FileOpenWatch watch(canary);
      ASSERT_TRUE(watch.valid());
      testsupport::FifoTrap trap(fifo);
      ASSERT_TRUE(trap.made());
      const QString shown = QString::fromUtf8(form.markdown).arg(path);
      // The whole text at once, then as the continuation of a stream.
      auto* body = makeBody(shown);
      body->grab();
      EXPECT_GT(body->heightForWidth(333), 0);
      const QString streamed = "Intro.\n\nMore text.\n\n" + shown + "\n\nLast.";
      body->setMarkdown("Intro.\n\nMore text.");
      body->flush();
      body->setMarkdown(streamed);
      body->flush();
      body->grab();
      EXPECT_GT(body->heightForWidth(444), 0);
      delete body;
      trap.release();
      EXPECT_EQ(watch.opens(), 0);
      EXPECT_EQ(trap.opens(), 0);
      QFile::remove(fifo);
    }
  }
}

// One unbroken word of 128 KiB takes Qt's line breaking seconds, a megabyte
// minutes: the view puts a soft break into every long run (never into a
// link's target), and a copy of the text gives the word back whole.
TEST_F(MarkdownBodyTest, AnOverlongWordGetsSoftBreaksThatCopiesLeaveOut) {
  const QString word(128 * 1024, u'w');
  const QString url = "https://example.test/" + QString(4000, u'u');
  struct Row {
    const char* name;
    QString markdown;
    QString copied;  // the plain text a select-all copy gives
  };
  const std::vector<Row> rows = {
      {"a word alone", word, word},
      {"a word inside a sentence", "see " + word + " end", "see " + word + " end"},
      {"a code span", "`" + word + "`", word},
      {"a bare URL", url, url},
      {"wide characters", QString(3000, QChar(0x4e00)), QString(3000, QChar(0x4e00))},
  };
  auto* body = makeBody(QString());
  const QChar soft(app::MarkdownConverter::kSoftBreak);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    body->setMarkdown(row.markdown);
    body->flush();
    const QString shown = body->wholeDocument()->toPlainText();
    int run = 0;
    int longest = 0;
    for (const QChar c : shown) {
      run = (c.isSpace() || c == soft) ? 0 : run + 1;
      longest = std::max(longest, run);
    }
    EXPECT_LE(longest, StreamingMarkdownBody::kLongestUnbrokenRun);
    body->selectAll();
    std::unique_ptr<QMimeData> copy(body->createMimeDataFromSelection());
    EXPECT_EQ(copy->text().size(), row.copied.size());
    EXPECT_TRUE(copy->text() == row.copied);
    EXPECT_FALSE(copy->html().contains(soft));
  }
  // A long link's target stays whole.
  body->setMarkdown(url);
  body->flush();
  QString href;
  const auto linked = body->wholeDocument();
  for (auto it = linked->firstBlock().begin(); !it.atEnd(); ++it) {
    if (it.fragment().charFormat().isAnchor()) href = it.fragment().charFormat().anchorHref();
  }
  EXPECT_TRUE(href == url);
}

}  // namespace
