#include "MarkdownCases.h"
#include "OpenWatch.h"
#include "ViewKitTest.h"

#include "features/ai_text/MarkdownConverter.h"
#include "features/ai_text/StreamingMarkdownBody.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QVBoxLayout>

#include <memory>
#include <random>

namespace {

using app::StreamingMarkdownBody;

class BlockViewTest : public viewkit::ViewKitTest {
 protected:
  // A text shown whole, then the pieces that follow it.
  struct Row {
    const char* name;
    QString start;
    QStringList pieces;
  };

  StreamingMarkdownBody* makeBody(const QString& markdown, int width = 600) {
    auto* body = new StreamingMarkdownBody(window());
    body->setGeometry(0, 0, width, 100);
    body->show();
    body->setMarkdown(markdown);
    body->flush();
    drain();
    return body;
  }

  // A view in a scrolling list as the panels hold theirs: in a column, with
  // a stretch below it or not.
  StreamingMarkdownBody* makeListedBody(QScrollArea*& list, const QRect& geometry, bool stretch = true) {
    list = new QScrollArea(window());
    list->setWidgetResizable(true);
    list->setGeometry(geometry);
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    auto* body = new StreamingMarkdownBody;
    column->addWidget(body);
    if (stretch) column->addStretch(1);
    list->setWidget(holder);
    list->show();
    return body;
  }

  // A block's document as one import holds it: the parts the view cuts a
  // long open paragraph into joined again (the last part holds the
  // paragraph's formats).
  static std::unique_ptr<QTextDocument> joined(const QTextDocument& doc) {
    std::unique_ptr<QTextDocument> copy(doc.clone());
    copy->setDocumentMargin(doc.documentMargin());
    std::vector<int> ends;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
      if (b.userState() == StreamingMarkdownBody::kContinuedBlock) ends.push_back(b.position() + b.length() - 1);
    }
    if (ends.empty()) return copy;
    const QTextBlockFormat format = doc.lastBlock().blockFormat();
    const QTextCharFormat charFormat = doc.lastBlock().charFormat();
    QTextCursor cursor(copy.get());
    for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
      cursor.setPosition(*it);
      cursor.deleteChar();
    }
    cursor.setBlockFormat(format);
    cursor.setBlockCharFormat(charFormat);
    return copy;
  }
  static QString htmlOf(const StreamingMarkdownBody& body, int index) {
    return joined(*body.blockDocument(index))->toHtml();
  }

  // Text and target and title of every link, block after block.
  static QStringList linksOf(const StreamingMarkdownBody& body) {
    QStringList out;
    for (int i = 0; i < body.blockCount(); ++i) {
      const std::unique_ptr<QTextDocument> whole = joined(*body.blockDocument(i));
      const QTextDocument& doc = *whole;
      for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
          const QTextCharFormat format = it.fragment().charFormat();
          if (format.isAnchor() && !format.anchorHref().isEmpty()) {
            out << it.fragment().text() + u'>' + format.anchorHref() + u'>' + format.toolTip();
          }
        }
      }
    }
    return out;
  }

  // What a document holds beyond its HTML: the formats of each block with
  // text and its place in a list, and each run of text with its format (a
  // list's own index left out). An empty block's format shows in the HTML
  // where it can show (an empty cell's cannot: Qt's import gives it that of
  // the cell after it).
  static QStringList formatsOf(const QTextDocument& doc) {
    const auto props = [](const QTextFormat& format) {
      QStringList out;
      const QMap<int, QVariant> map = format.properties();
      for (auto it = map.begin(); it != map.end(); ++it) {
        if (it.key() != QTextFormat::ObjectIndex) out << QString::number(it.key(), 16) + u'=' + it.value().toString();
      }
      return out.join(u' ');
    };
    QStringList out;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
      if (block.length() <= 1) {
        out << QStringLiteral("empty block");
        continue;
      }
      out << QStringLiteral("block %1 | %2 | item %3")
                 .arg(props(block.blockFormat()), props(block.charFormat()))
                 .arg(block.textList() ? block.textList()->itemNumber(block) : -1);
      for (auto it = block.begin(); !it.atEnd(); ++it) out << it.fragment().text() + u'|' + props(it.fragment().charFormat());
    }
    return out;
  }

  static QString copyOf(StreamingMarkdownBody* body) {
    body->selectAll();
    std::unique_ptr<QMimeData> copy(body->createMimeDataFromSelection());
    body->clearSelection();
    return copy->text();
  }

  // One document of the whole answer, as one import shows it.
  static std::unique_ptr<QTextDocument> wholeDocument(const StreamingMarkdownBody& body, const QString& markdown) {
    auto doc = std::make_unique<QTextDocument>();
    doc->setDocumentMargin(0);
    doc->setDefaultFont(body.blockCount() ? body.blockDocument(0)->defaultFont() : QFont());
    doc->setDefaultStyleSheet(body.documentStyle());
    doc->setHtml(app::MarkdownConverter::toHtml(app::MarkdownConverter::fixMissingParagraphBreaks(markdown)).trimmed());
    return doc;
  }
};

// Each kind of thing the view shows, rendered whole and streamed in random
// pieces: the same text as one document of the whole, the same links with
// their targets and titles, the same copy of a select-all.
TEST_F(BlockViewTest, EveryCaseStreamedInPiecesShowsWhatTheWholeShows) {
  const std::vector<markdowncases::Case> rows = markdowncases::all();
  for (const auto& [name, markdown] : rows) {
    SCOPED_TRACE(name);
    auto* whole = makeBody(markdown);
    const QString text = whole->toPlainText();
    // The soft breaks in long words are the view's own.
    const QString plain = QString(text).remove(QChar(app::MarkdownConverter::kSoftBreak));
    EXPECT_TRUE(plain == wholeDocument(*whole, markdown)->toPlainText());
    const QStringList links = linksOf(*whole);
    const QString copied = copyOf(whole);
    EXPECT_TRUE(copied == plain);
    for (const unsigned seed : {7u, 8u, 9u}) {
      SCOPED_TRACE(seed);
      auto* streamed = makeBody(QString());
      std::mt19937 random(seed);
      std::uniform_int_distribution<int> piece(1, seed == 7u ? 3 : 25);
      for (qsizetype at = 0; at < markdown.size();) {
        at = std::min(markdown.size(), at + piece(random));
        streamed->setMarkdown(markdown.left(at));
        if (random() % 3 == 0) streamed->flush();  // sometimes several pieces a frame
      }
      streamed->flush();
      EXPECT_TRUE(streamed->toPlainText() == text);
      EXPECT_EQ(linksOf(*streamed), links);
      EXPECT_TRUE(copyOf(streamed) == copied);
      delete streamed;
    }
    delete whole;
  }
}

// Pieces that only add characters to the open block's last text: a
// paragraph, a list item, a table's last cell, a code line, a quote, with
// escaped characters, spaces and an overlong word. After every render each
// block's document holds what a document that imports the same text at
// once holds (text, formats, blocks, as its HTML shows), and Markdown that
// changes a block's structure still shows as the whole does.
TEST_F(BlockViewTest, ABlockThatGrowsHoldsWhatAnImportOfItsTextHolds) {
  std::vector<markdowncases::Case> rows = markdowncases::all();
  rows.push_back({"growing blocks",
                  "A paragraph that grows & grows with <tags> and \"quotes\" and **bold words that go on** and "
                  "`code that grows` and a [link](https://example.test/l) and more words.\n\n"
                  "- an item that grows word by word\n- and another one with _emphasis_ inside it\n\n"
                  "| A | B |\n|---|---|\n| one cell | the last cell grows |\n\n"
                  "```\nfirst line of code\n\tindented  with  spaces & tabs\nlast\n```\n\n"
                  "> a quote that grows\n> over two lines\n\n"
                  "Spaces  between   words and a tail: " + QString(300, u'w') + " done."});
  // A paragraph long enough to be held in parts while it grows, with
  // formatting and escapes across its lines, then a block after it.
  QString longParagraph;
  for (int i = 0; longParagraph.size() < 1400; ++i) {
    longParagraph +=
        (i % 3 == 1 ? QStringLiteral("Line %1 with **bold words** & `code` and [a link %1](https://example.test/%1). ")
                    : QStringLiteral("Plain words %1 that go on & on past the end of a line \"quoted\" here. "))
            .arg(i);
  }
  rows.push_back({"a long paragraph", longParagraph + "\n\nAfter it."});
  // Rows and cells filled in place take their formats from cells shown
  // before: aligned columns, empty cells above, bold, code and links beside.
  rows.push_back({"growing tables",
                  "| Left | Right | Mid |\n|:-|-:|:-:|\n| **bold** first | 1 | a & b |\n| x |  | \"q\" |\n"
                  "| y | 22 | c |\n| one two | 3 |\n|  |  | z |\n| last | 4 | end |\n\n"
                  "| A | B |\n|---|---|\n| `code` | [l](https://example.test/t) |\n| plain | words &lt; here |\n"
                  "| _em_ | 3 |\n| 2  spaces | x<br>y |\n| \\| pipe | tail |"});
  // Items and lines of code added in place take the formats of those shown.
  rows.push_back({"growing lists and code",
                  "- **bold** first\n- `code` second\n- third & \"fourth\"\n-\n- after an empty one\n"
                  "- **bold**x\n- _em_y\n- [l](https://example.test/l)z\n\n"
                  "3. three\n4. four\n5.\n6. six\n\n"
                  "* a\n* b\n  * nested\n* c\n\n"
                  "```c\nint a;\n\n\tint  b; // <b> & \"c\"\n   \nlast\n```\n\n"
                  "    indented code\n    and more\n\n"
                  "~~~\none\ntwo\nthree"});
  for (const auto& [name, markdown] : rows) {
    SCOPED_TRACE(name);
    auto* streamed = makeBody(QString());
    std::mt19937 random(11);
    std::uniform_int_distribution<int> piece(1, 4);
    for (qsizetype at = 0; at < markdown.size();) {
      at = std::min(markdown.size(), at + piece(random));
      streamed->setMarkdown(markdown.left(at));
      streamed->flush();
      auto* fresh = makeBody(markdown.left(at));
      ASSERT_EQ(streamed->blockCount(), fresh->blockCount()) << at;
      for (int i = 0; i < fresh->blockCount(); ++i) {
        const QString want = fresh->blockDocument(i)->toHtml();
        const QString got = htmlOf(*streamed, i);
        ASSERT_TRUE(got == want) << at << " block " << i << "\n" << got.toStdString() << "\n---\n" << want.toStdString();
        const QStringList wantFormats = formatsOf(*fresh->blockDocument(i));
        const QStringList gotFormats = formatsOf(*joined(*streamed->blockDocument(i)));
        ASSERT_TRUE(gotFormats == wantFormats) << at << " block " << i << "\n" << gotFormats.join(u'\n').toStdString()
                                               << "\n---\n" << wantFormats.join(u'\n').toStdString();
      }
      delete fresh;
    }
    delete streamed;
  }
}

// A block closes for good only when what follows can no longer make it a
// part of itself: a first line that may still turn out to be a paragraph's
// next line ("#b", "``` `", "***b", "<divx>") or an item of the list before
// ("2." after a blank line). Streamed a character at a time, every prefix
// shows what the same text shows whole.
TEST_F(BlockViewTest, EveryPrefixOfABlockThatMayJoinTheOneBeforeShowsAsItsWhole) {
  const QString rows[] = {
      "A paragraph\n``` `x` is text\n\nAfter.",
      "A paragraph\n#b is text\n\nAfter.",
      "A paragraph\n***b is text\n\nAfter.",
      "A paragraph\n<divx> is text\n\nAfter.",
      "A paragraph\n| a |\n|---|\n| 1 |\n\nAfter.",
      "1. one\n\n2. two\n\n3\n\nAfter.",
      "- one\n\n-two\n\n- three\n\n+ four\n\nAfter.",
      "    code\n\n    more code\n\n  text\n\nAfter.",
      "> a quote\n\n> another\nlazy\n\nAfter.",
  };
  for (const QString& markdown : rows) {
    SCOPED_TRACE(markdown.toStdString());
    auto* streamed = makeBody(QString());
    for (qsizetype at = 1; at <= markdown.size(); ++at) {
      streamed->setMarkdown(markdown.left(at));
      streamed->flush();
      auto* fresh = makeBody(markdown.left(at));
      if (streamed->blockCount() != fresh->blockCount()) {
        for (int i = 0; i < streamed->blockCount(); ++i) qWarning() << "S" << streamed->blockDocument(i)->toPlainText();
        for (int i = 0; i < fresh->blockCount(); ++i) qWarning() << "F" << fresh->blockDocument(i)->toPlainText();
      }
      ASSERT_EQ(streamed->blockCount(), fresh->blockCount()) << at;
      for (int i = 0; i < fresh->blockCount(); ++i) {
        ASSERT_TRUE(htmlOf(*streamed, i) == fresh->blockDocument(i)->toHtml())
            << at << " block " << i << ": " << streamed->blockDocument(i)->toPlainText().toStdString();
      }
      delete fresh;
    }
    delete streamed;
  }
}

// A piece that only adds words to the open block's last text goes into
// its document at the end (nothing before it is taken out and put in
// again), for a paragraph (also by a next line), a list item, a table's
// last cell (also with empty cells after it), a line of code, a quote,
// escaped characters and a word long enough to be broken.
TEST_F(BlockViewTest, APieceThatAddsWordsGoesInAtTheOpenBlocksEnd) {
  const Row rows[] = {
      {"paragraph", "Intro.\n\nThe answer", {" grows", " word", " by", " word."}},
      {"list item", "Intro.\n\n- one\n- two", {" and", " more", " words"}},
      {"table's last cell", "| A | B |\n|---|---|\n| 1 | tw", {"o", " and", " more"}},
      {"a row's first cell, the others still empty", "| A | B | C |\n|---|---|---|\n| on", {"e", " and", " more"}},
      {"line of code", "Intro.\n\n```\nconst a", {" =", " 1;", " // one"}},
      {"quote", "> a quote", {" that", " grows", " on"}},
      {"a paragraph's next line", "Intro.\n\nOne line", {"\nand", " the next", "\nand a third"}},
      {"escaped characters", "Text", {" &", " <b>", " \"q\"", " a&amp;b"}},
      {"long word", "start " + QString(250, u'w'), {"wwww", "wwww", "wwww"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto* body = makeBody(row.start);
    const QTextDocument* doc = body->blockDocument(body->blockCount() - 1);
    struct Change {
      int from, removed, added;
    };
    std::vector<Change> changes;
    QObject::connect(doc, &QTextDocument::contentsChange, body,
                     [&changes](int from, int removed, int added) { changes.push_back({from, removed, added}); });
    QString markdown = row.start;
    for (const QString& piece : row.pieces) {
      SCOPED_TRACE(piece.toStdString());
      const QString before = doc->toPlainText();
      changes.clear();
      markdown += piece;
      body->setMarkdown(markdown);
      body->flush();
      ASSERT_EQ(body->blockDocument(body->blockCount() - 1), doc);
      ASSERT_EQ(changes.size(), 1u);
      const Change& change = changes.front();
      EXPECT_EQ(change.removed, 0);
      // The text before and after the insertion stays; what goes in is at the old text's end.
      const QString after = doc->toPlainText();
      EXPECT_TRUE(after == before.left(change.from) + after.mid(change.from, change.added) + before.mid(change.from))
          << after.toStdString();
      EXPECT_TRUE(before.mid(change.from).trimmed().isEmpty()) << before.mid(change.from).toStdString();
    }
    auto* whole = makeBody(markdown);
    EXPECT_TRUE(body->toPlainText() == whole->toPlainText());
    EXPECT_TRUE(joined(*doc)->toHtml() == whole->blockDocument(whole->blockCount() - 1)->toHtml());
    delete whole;
    delete body;
  }
}

// A piece that fills a table's next cell, adds a row, a list item or a line
// of code goes into the block's document at its end: nothing before the
// last row, item or line is taken out and put in again, and the block ends
// as an import of its text.
TEST_F(BlockViewTest, APieceThatAddsACellARowAnItemOrALineGoesInAtTheBlocksEnd) {
  const Row rows[] = {
      {"the next empty cells", "| A | B | C |\n|---|---|---|\n| one", {" | tw", "o | th", "ree |"}},
      {"new rows", "| A | B |\n|---|---|\n| 1 | 2 |", {"\n| 3", " | 4 |", "\n| 5 | 6 |\n| 7", " | 8"}},
      {"aligned columns", "| L | R |\n|:-|-:|\n| a | 1 |", {"\n| b", " | 2", "\n| c | 3 |"}},
      {"after formatted cells", "| A | B |\n|---|---|\n| plain | text |\n| **a** | `b` |", {"\n| c", " | d &", " e |"}},
      {"list items", "- **one**\n- two", {"\n- thr", "ee\n- four", " & more\n- five\n- six"}},
      {"ordered items", "3. one\n4. two", {"\n5. three", " and\n6. four"}},
      {"lines of code", "```js\nconst a = 1;\nlet c;", {"\nconst b", " = 2;\n\tif (a < b)", "\n\n  return;\n}"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto* body = makeBody(row.start);
    ASSERT_EQ(body->blockCount(), 1);
    const QTextDocument* doc = body->blockDocument(0);
    QString markdown = row.start;
    for (const QString& piece : row.pieces) {
      SCOPED_TRACE(piece.toStdString());
      QTextTable* table = nullptr;
      for (auto it = doc->rootFrame()->begin(); !it.atEnd() && !table; ++it) {
        table = qobject_cast<QTextTable*>(it.currentFrame());
      }
      // The last row, item or line of code (a code block ends with an empty block).
      QTextBlock last = doc->lastBlock();
      if (last.length() == 1 && !last.textList() && last.previous().isValid()) last = last.previous();
      const int lastStart = table ? table->cellAt(table->rows() - 1, 0).firstPosition() : last.position();
      // A cursor before that place stays where it is only if nothing before it went out.
      ASSERT_GT(lastStart, 0);
      QTextCursor before(const_cast<QTextDocument*>(doc));
      before.setPosition(lastStart - 1);
      const QString shown = doc->toPlainText();
      markdown += piece;
      body->setMarkdown(markdown);
      body->flush();
      ASSERT_EQ(body->blockDocument(0), doc);
      EXPECT_NE(doc->toPlainText(), shown);
      EXPECT_EQ(before.position(), lastStart - 1) << doc->toPlainText().toStdString();
      EXPECT_EQ(doc->toPlainText().left(lastStart), shown.left(lastStart));
    }
    auto* whole = makeBody(markdown);
    EXPECT_TRUE(doc->toHtml() == whole->blockDocument(0)->toHtml());
    delete whole;
    delete body;
  }
}

// A piece that both goes on after formatting and starts a new item, row or
// line shows what an import of the text shows (text after a tag takes the
// format of the text, not of the tag's last character).
TEST_F(BlockViewTest, APieceAfterFormattingThatAddsAnItemRowOrLineShowsAsImported) {
  const std::pair<QString, QString> rows[] = {
      {"- one\n- **two**", "x\n- three"},
      {"- one\n- [two](https://example.test/t)", "x\n- three"},
      {"- one\n- `two`", " x\n- three"},
      {"| A | B |\n|---|---|\n| a | **b** |", "c |\n| d | e |"},
      {"```\na\n\n", "b\nc"},
  };
  for (const auto& [start, piece] : rows) {
    SCOPED_TRACE((start + piece).toStdString());
    auto* body = makeBody(start);
    body->setMarkdown(start + piece);
    body->flush();
    auto* whole = makeBody(start + piece);
    ASSERT_EQ(body->blockCount(), whole->blockCount());
    for (int i = 0; i < whole->blockCount(); ++i) {
      EXPECT_TRUE(body->blockDocument(i)->toHtml() == whole->blockDocument(i)->toHtml()) << i;
    }
    delete whole;
    delete body;
  }
}

// The blocks, each laid out on its own, stand one under another as one
// document of the whole lays them out (Qt's margins between blocks, none
// before a table).
TEST_F(BlockViewTest, TheBlocksStandAsTallAsOneDocumentOfTheWhole) {
  const QString answers[] = {
      "# Title\n\nSome text here.\n\n- one\n- two\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nAfter the table.\n\n"
      "```\ncode\nmore\n```\n\n> quote\n\n## Next\n\n1. x\n2. y\n\nend",
      "para\n\n| t |\n|---|\n| 1 |\n\n| u |\n|---|\n| 2 |\n\n```\nc\n```\n\n- l\n\n---\n\nlast",
  };
  for (const QString& answer : answers) {
    for (const int width : {300, 600}) {
      auto* body = makeBody(answer, width);
      ASSERT_EQ(body->laidOutCount(), body->blockCount());
      auto whole = wholeDocument(*body, answer);
      whole->setTextWidth(width);
      EXPECT_EQ(body->height(), int(std::ceil(whole->size().height()))) << width;
      delete body;
    }
  }
}

// A long answer in a scrolling list: only what is near the screen is laid
// out, a scroll lays out what comes into sight and keeps the text at the
// top of the view where it was.
TEST_F(BlockViewTest, OnlyBlocksNearTheScreenAreLaidOut) {
  QString text;
  for (int i = 0; i < 300; ++i) {
    text += QStringLiteral("## Part %1\n\nA paragraph of the answer that wraps over two lines at this width, "
                           "with a few more words to make it longer than one line.\n\n| a | b |\n|---|---|\n| %1 | x |\n\n"
                           "```\ncode %1\n```\n\n").arg(i);
  }
  QScrollArea* list = nullptr;
  auto* body = makeListedBody(list, {0, 0, 640, 800});
  body->setMarkdown(text);
  body->flush();
  drain();
  ASSERT_EQ(body->blockCount(), 1200);
  const int laidAtTop = body->laidOutCount();
  EXPECT_LT(laidAtTop, 100);
  QScrollBar* bar = list->verticalScrollBar();
  bar->setValue(bar->maximum() / 2);
  drain();
  // What came into sight is laid out, the rest still is not.
  EXPECT_GT(body->laidOutCount(), laidAtTop);
  EXPECT_LT(body->laidOutCount(), 200);
  delete list;
}

// A streamed answer in a scrolling list: while its end is in sight each
// render shows it at once; once it grows below what shows, only the list's
// scroll bar would change, and it repaints whole: the view's height follows
// at most once a growth gap, and whole when the answer is flushed.
TEST_F(BlockViewTest, GrowthBelowTheScreenReachesTheScrollBarOnceAGap) {
  QScrollArea* list = nullptr;
  auto* body = makeListedBody(list, {0, 0, 500, 300});
  drain();
  QScrollBar* bar = list->verticalScrollBar();
  int changes = 0;
  QObject::connect(bar, &QScrollBar::rangeChanged, [&changes] { ++changes; });
  QString text;
  for (int i = 0; i < 300; ++i) text += QStringLiteral("Paragraph %1 of a long answer that streams in.\n\n").arg(i);
  constexpr int kPiece = 12;
  constexpr int kStepMs = 4;
  int belowSteps = 0;
  for (qsizetype at = kPiece; at <= text.size(); at += kPiece) {
    body->setMarkdown(text.left(at));
    advance(std::chrono::milliseconds(kStepMs));
    const QRect end = body->cursorRect(int(body->toPlainText().size()));
    if (bar->maximum() == 0) {
      EXPECT_LT(end.bottom(), body->height()) << "the end in sight shows at once, at " << at;
    } else {
      ++belowSteps;
    }
  }
  ASSERT_GT(belowSteps * kStepMs, 10 * StreamingMarkdownBody::kHiddenGrowthGapMs);
  EXPECT_LE(changes, belowSteps * kStepMs / StreamingMarkdownBody::kHiddenGrowthGapMs + 3);
  EXPECT_GT(changes, 3);
  body->setMarkdown(text);
  body->flush();
  drain();
  EXPECT_LT(body->cursorRect(int(body->toPlainText().size())).bottom(), body->height());
  bar->setValue(bar->maximum());
  drain();
  EXPECT_LT(body->cursorRect(int(body->toPlainText().size())).bottom(), body->height());
  EXPECT_TRUE(body->toPlainText().endsWith("Paragraph 299 of a long answer that streams in."));
  delete list;
}

TEST_F(BlockViewTest, ATapOnALinkDeliversTextTargetAndTitle) {
  auto* body = makeBody("Intro.\n\n| a |\n|---|\n| See [the **docs**](https://example.test/x \"Docs title\") |\n\nEnd [ \u2197 ](1:05).");
  std::vector<std::array<QString, 3>> taps;
  body->setLinkTap([&](const QString& text, const QString& target, const QString& title) {
    taps.push_back({text, target, title});
  });
  QStringList seen;
  for (int y = 0; y < body->height(); y += 2) {
    for (int x = 0; x < body->width(); x += 2) {
      const StreamingMarkdownBody::Link link = body->linkAt({x, y});
      if (link.target.isEmpty() || seen.contains(link.target)) continue;
      seen << link.target;
      QTest::mouseClick(body, Qt::LeftButton, {}, {x, y});
    }
  }
  ASSERT_EQ(taps.size(), 2u);
  EXPECT_EQ(taps[0][0], "the docs");
  EXPECT_EQ(taps[0][1], "https://example.test/x");
  EXPECT_EQ(taps[0][2], "Docs title");
  EXPECT_EQ(taps[1][0].trimmed(), "\u2197");
  EXPECT_EQ(taps[1][1], "1:05");
}

// AI-written text names files to show: no document the view makes (shown,
// streamed, laid out at another width, copied) may open them.
TEST_F(BlockViewTest, NoPictureOrStyleSheetInTheTextOpensAFile) {
  QTemporaryDir dir;
  const QString canary = dir.filePath("canary.png");
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(canary));
  const QString fifo = dir.filePath("pipe.png");
  const char* const forms[] = {"![x](%1)", "Look: ![x](%1) here", "<img src=\"%1\">", "<img src=\"file://%1\">",
                               "Text <img src=\"%1\" width=\"20\"> more", "<link rel=\"stylesheet\" href=\"%1\">",
                               "<link rel=\"stylesheet\" type=\"text/css\" href=\"%1\">", "| a |\n|---|\n| ![x](%1) |"};
  for (const char* form : forms) {
    for (const QString& path : {canary, fifo}) {
      SCOPED_TRACE(std::string(form) + " of " + path.toStdString());
      testsupport::FileOpenWatch watch(canary);
      ASSERT_TRUE(watch.valid());
      testsupport::FifoTrap trap(fifo);
      ASSERT_TRUE(trap.made());
      const QString shown = QString::fromUtf8(form).arg(path);
      auto* body = makeBody(shown);
      body->grab();
      body->setMarkdown("Intro.\n\nMore text.");
      body->flush();
      body->setMarkdown("Intro.\n\nMore text.\n\n" + shown + "\n\nLast.");
      body->flush();
      body->grab();
      body->resize(444, body->height());
      body->grab();
      EXPECT_FALSE(copyOf(body).isEmpty());
      delete body;
      trap.release();
      EXPECT_EQ(watch.opens(), 0);
      EXPECT_EQ(trap.opens(), 0);
      QFile::remove(fifo);
    }
  }
}

// Layouts ask for the height at widths other than the shown one (a list
// sizing its rows, a narrower window): the answer is the height at that
// width, not the shown one.
TEST_F(BlockViewTest, TheHeightForAWidthIsTheHeightAtThatWidth) {
  const QString answer =
      "A paragraph long enough to wrap over several lines when the view is narrow, with more words after "
      "that.\n\n- a point that wraps as well when the view is narrow enough for it to wrap\n\n| a | b |\n|---|---|\n"
      "| a cell with some words | another cell with words |\n\nLast line.";
  auto* body = makeBody(answer, 600);
  ASSERT_EQ(body->laidOutCount(), body->blockCount());
  for (const int width : {250, 400, 900}) {
    SCOPED_TRACE(width);
    auto whole = wholeDocument(*body, answer);
    whole->setTextWidth(width);
    EXPECT_EQ(body->heightForWidth(width), int(std::ceil(whole->size().height())));
  }
  EXPECT_GT(body->heightForWidth(250), body->height());
  EXPECT_EQ(body->heightForWidth(600), body->height());
  // Asking changes nothing that is shown.
  body->grab();
  auto whole = wholeDocument(*body, answer);
  whole->setTextWidth(600);
  EXPECT_EQ(body->height(), int(std::ceil(whole->size().height())));
  delete body;
}

// A layout asks again for the width the view left (a scroll bar that came
// shows at the narrower one): the answer follows each change of the text.
TEST_F(BlockViewTest, TheHeightAtTheWidthLeftFollowsTheText) {
  QString answer =
      "A paragraph long enough to wrap over several lines when the view is narrow, with more words after "
      "that.\n\n| a | b |\n|---|---|\n| a cell with some words | another cell with words |\n\nLast line";
  auto* body = makeBody(answer, 600);
  const auto wholeAt = [&](int width) {
    auto whole = wholeDocument(*body, answer);
    whole->setTextWidth(width);
    return int(std::ceil(whole->size().height()));
  };
  EXPECT_EQ(body->heightForWidth(250), wholeAt(250));
  body->resize(250, body->height());
  drain();
  body->grab();
  EXPECT_EQ(body->heightForWidth(600), wholeAt(600));
  const QStringList pieces = {
      " grows by words enough to wrap at the narrow width and more words after them, and then by more "
      "words again, so many that it wraps at the wide width too, and it goes on with still more words.",
      "\n\nA paragraph after it, long enough to wrap at the narrow width as the first one does.",
      "\n\n- a point\n- another point that wraps as well when the view is narrow enough for it"};
  for (const QString& piece : pieces) {
    SCOPED_TRACE(piece.toStdString());
    answer += piece;
    body->setMarkdown(answer);
    body->flush();
    drain();
    body->grab();
    EXPECT_EQ(body->heightForWidth(600), wholeAt(600));
    EXPECT_EQ(body->heightForWidth(250), wholeAt(250));
    EXPECT_EQ(body->heightForWidth(600), wholeAt(600));
  }
  body->resize(600, body->height());
  drain();
  body->grab();
  EXPECT_EQ(body->heightForWidth(250), wholeAt(250));
  delete body;
}

// Shift with the arrows, Home and End selects as in a text view, across
// blocks; an arrow alone leaves no selection.
TEST_F(BlockViewTest, TheKeyboardSelectsAcrossBlocks) {
  auto* body = makeBody("First paragraph here.\n\nSecond paragraph.\n\nThird one.\n\n| a |\n|---|\n| cell |");
  body->setFocus();
  body->select(0, 0);
  const auto press = [&](Qt::Key key, int times = 1, Qt::KeyboardModifiers modifiers = Qt::ShiftModifier) {
    for (int i = 0; i < times; ++i) QTest::keyClick(body, key, modifiers);
  };
  press(Qt::Key_Right, 5);
  EXPECT_EQ(body->selectedText(), "First");
  press(Qt::Key_End);
  EXPECT_EQ(body->selectedText(), "First paragraph here.");
  press(Qt::Key_Right);
  press(Qt::Key_End);
  EXPECT_EQ(body->selectedText(), "First paragraph here.\nSecond paragraph.");
  press(Qt::Key_Home);
  EXPECT_EQ(body->selectedText(), "First paragraph here.\n");
  press(Qt::Key_Left, 2);
  EXPECT_EQ(body->selectedText(), "First paragraph here");
  press(Qt::Key_Down, 2);
  EXPECT_TRUE(body->selectedText().startsWith("First paragraph here.\nSecond paragraph.\nThird")) << body->selectedText().toStdString();
  press(Qt::Key_Up, 2);
  EXPECT_FALSE(body->selectedText().isEmpty());
  EXPECT_TRUE(QString("First paragraph here.").startsWith(body->selectedText())) << body->selectedText().toStdString();
  press(Qt::Key_Right, 1, Qt::NoModifier);
  EXPECT_EQ(body->selectedText(), "");
  body->select(0, 0);
  press(Qt::Key_End, 1, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_EQ(body->selectedText(), body->toPlainText());
  delete body;
}

// Down from a line above a table goes to the table's first row, into the
// cell under where it was (the rightmost one from far right), and on down
// the rows; never past the table to its end. Up from the line below goes
// to its last row.
TEST_F(BlockViewTest, DownIntoATableGoesToTheCellBelow) {
  const QString answer = "A first paragraph that runs well to the right of the table below it.\n\n"
                         "| a | b |\n|---|---|\n| left | right |\n| lower | last |";
  struct Row {
    const char* from;
    int at;  // where the caret starts: an index into the first paragraph
    QStringList cells;  // where each Down after the first one lands
  };
  const Row rows[] = {
      {"the paragraph's end", -1, {"b", "right", "last"}},
      {"the paragraph's start", 0, {"a", "left", "lower"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.from);
    auto* body = makeBody(answer);
    body->setFocus();
    const QString plain = body->toPlainText();
    const int start = row.at < 0 ? int(plain.indexOf(u'\n')) : row.at;
    body->select(start, start);
    for (const QString& cell : row.cells) {
      QTest::keyClick(body, Qt::Key_Down);
      const int at = body->selectionEnd();
      // The caret stands in or at an edge of the cell's text.
      const qsizetype cellAt = plain.indexOf(u'\n' + cell + u'\n') + 1;
      ASSERT_GT(cellAt, 0) << cell.toStdString();
      EXPECT_GE(at, cellAt) << cell.toStdString() << " " << plain.mid(at, 12).toStdString();
      EXPECT_LE(at, cellAt + cell.size()) << cell.toStdString() << " " << plain.mid(at, 12).toStdString();
    }
    delete body;
  }
  auto* body = makeBody(answer + "\n\nA last line that runs well to the right of the table above it, too.");
  body->setFocus();
  const QString plain = body->toPlainText();
  body->select(int(plain.size()), int(plain.size()));
  QTest::keyClick(body, Qt::Key_Up);
  const int at = body->selectionEnd();
  const qsizetype last = plain.indexOf("\nlast\n") + 1;
  EXPECT_GE(at, last) << plain.mid(at, 12).toStdString();
  EXPECT_LE(at, last + 4) << plain.mid(at, 12).toStdString();
  delete body;
}

// A drag held below the list scrolls the list on, and the selection grows with it.
TEST_F(BlockViewTest, ADragHeldBelowTheListScrollsItAndSelectsOn) {
  QString text;
  for (int i = 0; i < 80; ++i) text += QStringLiteral("Paragraph %1 of the answer.\n\n").arg(i);
  QScrollArea* list = nullptr;
  auto* body = makeListedBody(list, {0, 0, 500, 300}, false);
  body->setMarkdown(text);
  body->flush();
  drain();
  QScrollBar* bar = list->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  ASSERT_EQ(bar->value(), 0);
  const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, body->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(body, &event);
  };
  send(QEvent::MouseButtonPress, {0, 5}, Qt::LeftButton);
  const QPoint below = body->mapFrom(list->viewport(), QPoint(50, list->viewport()->height() + 30));
  send(QEvent::MouseMove, below, Qt::LeftButton);
  const qsizetype first = body->selectedText().size();
  advance(std::chrono::milliseconds(500));
  EXPECT_GT(bar->value(), 0);
  EXPECT_GT(body->selectedText().size(), first);
  const int scrolled = bar->value();
  // Let go: the list stays.
  send(QEvent::MouseButtonRelease, body->mapFrom(list->viewport(), QPoint(50, list->viewport()->height() + 30)), Qt::NoButton);
  advance(std::chrono::milliseconds(500));
  EXPECT_EQ(bar->value(), scrolled);
  EXPECT_TRUE(body->selectedText().startsWith("Paragraph 0 of the answer.")) << body->selectedText().left(200).toStdString();
  delete list;
}

// Assistive technology reads the whole answer's text and its selection.
TEST_F(BlockViewTest, AccessibilityReadsTheWholeText) {
  auto* body = makeBody("First paragraph.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nLast [link](https://example.test/l).");
  QAccessibleInterface* access = QAccessible::queryAccessibleInterface(body);
  ASSERT_NE(access, nullptr);
  EXPECT_TRUE(access->state().readOnly);
  EXPECT_EQ(access->text(QAccessible::Value), body->toPlainText());
  QAccessibleTextInterface* text = access->textInterface();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->characterCount(), body->toPlainText().size());
  EXPECT_EQ(text->text(0, 5), "First");
  EXPECT_TRUE(body->toPlainText().endsWith("Last link."));
  EXPECT_EQ(text->selectionCount(), 0);
  text->setSelection(0, 0, 5);
  EXPECT_EQ(body->selectedText(), "First");
  int start = -1;
  int end = -1;
  text->selection(0, &start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 5);
  // The rect of a character is where it shows, and a point there gives it back.
  const int at = int(body->toPlainText().indexOf("Last"));
  const QRect rect = text->characterRect(at);
  EXPECT_GT(rect.width(), 0);
  EXPECT_EQ(text->offsetAtPoint(rect.center()), at);
  delete body;
}

// What assistive technology was told, as it would hold it: each event is
// applied to it and must fit it (a removal names the text it takes away).
struct ToldText {
  QString text;
  int events = 0;
  bool startOf(const QString& shown) const { return shown.size() >= text.size() && shown.left(text.size()) == text; }
  void apply(QAccessibleEvent& event) {
    ++events;
    switch (event.type()) {
      case QAccessible::TextInserted: {
        const auto& e = static_cast<QAccessibleTextInsertEvent&>(event);
        ASSERT_LE(e.changePosition(), text.size());
        text.insert(e.changePosition(), e.textInserted());
        break;
      }
      case QAccessible::TextRemoved: {
        const auto& e = static_cast<QAccessibleTextRemoveEvent&>(event);
        ASSERT_TRUE(text.mid(e.changePosition(), e.textRemoved().size()) == e.textRemoved());
        text.remove(e.changePosition(), e.textRemoved().size());
        break;
      }
      case QAccessible::TextUpdated: {
        const auto& e = static_cast<QAccessibleTextUpdateEvent&>(event);
        ASSERT_TRUE(text.mid(e.changePosition(), e.textRemoved().size()) == e.textRemoved());
        text.replace(e.changePosition(), e.textRemoved().size(), e.textInserted());
        break;
      }
      default:
        FAIL() << "unexpected event " << event.type();
    }
  }
};

// While an answer streams, assistive technology is told what shows, the
// blocks still open too: at most one event a render, and what it was told
// is after every piece the text shown. Words added to the open paragraph
// are one insertion of just those words at the end (in a table's cell,
// where the cell ends); a quiet stream tells nothing more.
TEST_F(BlockViewTest, AStreamTellsAssistiveTechnologyWhatItShowsOnceARender) {
  auto* body = makeBody(QString());
  ToldText told;
  std::vector<QAccessible::Event> kinds;
  body->setAnnounce([&](QAccessibleEvent& event) {
    EXPECT_EQ(event.object(), body);
    kinds.push_back(event.type());
    told.apply(event);
  });
  const QString answer = markdowncases::all().front().markdown + "\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n"
                         "A paragraph after the table.\n\n- one\n- two\n\n```\ncode\n```\n\nThe end of it.\n\nLast words";
  const int rendersBefore = body->renderCount();
  for (qsizetype at = 5; at < answer.size() + 5; at += 5) {
    body->setMarkdown(answer.left(at));
    advance(std::chrono::milliseconds(3));
    ASSERT_TRUE(told.text == body->toPlainText()) << at << "\n" << told.text.toStdString();
  }
  body->flush();
  EXPECT_TRUE(told.text == body->toPlainText()) << told.text.toStdString();
  EXPECT_LE(told.events, body->renderCount() - rendersBefore);
  EXPECT_TRUE(told.text.endsWith("The end of it.\nLast words")) << told.text.toStdString();
  for (const QString piece : {" and", " more", " words."}) {
    const int events = told.events;
    const QString before = told.text;
    body->setMarkdown(body->markdown() + piece);
    body->flush();
    ASSERT_EQ(told.events, events + 1);
    EXPECT_EQ(kinds.back(), QAccessible::TextInserted);
    EXPECT_TRUE(told.text == before + piece) << told.text.toStdString();
  }
  // A table's cell that grows with empty cells after it: the words go in where the cell ends.
  body->setMarkdown(body->markdown() + "\n\n| A | B | C |\n|---|---|---|\n| on");
  body->flush();
  for (const QString piece : {"e", " and", " more"}) {
    const int events = told.events;
    body->setMarkdown(body->markdown() + piece);
    body->flush();
    ASSERT_EQ(told.events, events + 1);
    EXPECT_EQ(kinds.back(), QAccessible::TextInserted);
    EXPECT_TRUE(told.text == body->toPlainText()) << told.text.toStdString();
  }
  EXPECT_TRUE(told.text.contains("one and more\n")) << told.text.toStdString();
  const int count = told.events;
  advance(std::chrono::milliseconds(500));
  EXPECT_EQ(told.events, count);
  delete body;
}

// A text that replaces the shown one (not its continuation) tells assistive
// technology what of the told text went, and the shared start is not told
// again: what it holds stays the start of what is shown, at most one event
// a render, and is what shows at the end.
TEST_F(BlockViewTest, AReplacedTextTellsAssistiveTechnologyWhatWent) {
  const QString first = "The first answer begins.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n"
                        "Its middle paragraph.\n\n- one\n- two\n\nIts end.\n\nLast words.";
  struct Row {
    const char* name;
    QString replacement;
    bool streamed;  // the replacement streams in, or comes whole
  };
  const Row rows[] = {
      {"another answer whole", "Another answer.\n\nWith more.\n\nAnd more.\n\nThe end.", false},
      {"another answer streamed", "Another answer.\n\nWith more.\n\nAnd more.\n\nThe end.", true},
      {"the same start, then another end",
       "The first answer begins.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nA new middle.\n\nA new end.\n\nDone.", false},
      {"cut back to its start", "The first answer begins.", false},
      {"nothing", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto* body = makeBody(QString());
    ToldText told;
    body->setAnnounce([&told](QAccessibleEvent& event) {
      EXPECT_EQ(event.object() != nullptr, true);
      told.apply(event);
    });
    const auto feed = [&](const QString& text) {
      for (qsizetype at = 7; at < text.size() + 7; at += 7) {
        const int renders = body->renderCount();
        const int events = told.events;
        body->setMarkdown(text.left(at));
        advance(std::chrono::milliseconds(20));
        EXPECT_LE(told.events - events, body->renderCount() - renders);
        EXPECT_TRUE(told.startOf(body->toPlainText())) << told.text.toStdString();
      }
      body->flush();
    };
    feed(first);
    ASSERT_TRUE(told.text.contains("Its middle paragraph.")) << told.text.toStdString();
    const int before = told.events;
    if (row.streamed) {
      feed(row.replacement);
    } else {
      body->setMarkdown(row.replacement);
      body->flush();
      advance(std::chrono::milliseconds(500));
    }
    EXPECT_GT(told.events, before);
    const QString shown = body->toPlainText();
    EXPECT_TRUE(told.text == shown) << told.text.toStdString() << " | " << shown.toStdString();
    EXPECT_FALSE(told.text.contains("Its middle paragraph.")) << told.text.toStdString();
    delete body;
  }
}

// An answer with footnotes or reference links settles as it streams, also
// when a note's definition comes after the blocks that refer to it: what
// assistive technology was told stays the start of what is shown (a block
// that a late definition changes is told again) and is what shows at the
// end, and the end shows what the whole shows.
TEST_F(BlockViewTest, AnswersWithNotesOrLinkDefinitionsSettleAndAreTold) {
  struct Row {
    const char* name;
    QString markdown;
    QString told;  // told by the end, from a block early in the answer
  };
  const Row rows[] = {
      {"notes defined at the end", markdowncases::named("footnotes before and after a table, one twice, one missing"),
       "Even more."},
      {"a link defined after its first use",
       "See [the guide][g] first.\n\n[g]: https://example.test/guide\n\nA paragraph with [g] and [sic].\n\n"
       "More.\n\nEven more.\n\nThe end.",
       "See the guide first."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto* body = makeBody(QString());
    ToldText told;
    body->setAnnounce([&told](QAccessibleEvent& event) { told.apply(event); });
    for (qsizetype at = 3; at < row.markdown.size() + 3; at += 3) {
      body->setMarkdown(row.markdown.left(at));
      advance(std::chrono::milliseconds(20));
      EXPECT_TRUE(told.startOf(body->toPlainText())) << told.text.toStdString();
    }
    body->flush();
    EXPECT_TRUE(told.text.contains(row.told)) << told.text.toStdString();
    EXPECT_TRUE(told.text == body->toPlainText()) << told.text.toStdString();
    auto* whole = makeBody(row.markdown);
    EXPECT_TRUE(body->toPlainText() == whole->toPlainText());
    EXPECT_EQ(linksOf(*body), linksOf(*whole));
    delete whole;
    delete body;
  }
}

// Random answers of blocks with footnotes, reference links and their
// definitions in any order (also in a quote, a list or code), streamed in
// random pieces: the same text and links as the whole.
TEST_F(BlockViewTest, RandomAnswersWithNotesAndLinkDefinitionsStreamAsTheWholeShows) {
  const QStringList parts = {
      "Text[^a] here.", "More [g] and [h][g] words.", "[^a]: Note a.", "[^b]: Note b [l](https://example.test/l).",
      "[g]: https://example.test/g \"G\"", "[h]: https://example.test/h", "- item[^b]\n- item [g]", "| A | B |\n|---|---|\n| [^a] | [g] |",
      "Plain words.", "> quote[^c]", "[^c]: Note c\n    more.", "```\ncode [^a]: x\n```", "Ref [^b] and [^zz].", "1. one\n2. two[^a]",
      "# Head [g]", "Last [sic] here.", "> [q]: https://example.test/q\n> quoted [^b]", "Uses [q] too.",
      "- [r]: https://example.test/r\n- [r] item"};
  int failures = 0;
  for (unsigned seed = 1; seed <= 200 && failures < 3; ++seed) {
    std::mt19937 random(seed);
    QString markdown;
    const int n = 6 + int(random() % 10);
    for (int k = 0; k < n; ++k) markdown += parts[int(random() % parts.size())] + "\n\n";
    auto* whole = makeBody(markdown);
    auto* streamed = makeBody(QString());
    std::uniform_int_distribution<int> piece(1, 12);
    for (qsizetype at = 0; at < markdown.size();) {
      at = std::min(markdown.size(), at + piece(random));
      streamed->setMarkdown(markdown.left(at));
      if (random() % 3 == 0) streamed->flush();
    }
    streamed->flush();
    const bool same = streamed->toPlainText() == whole->toPlainText() && linksOf(*streamed) == linksOf(*whole);
    if (!same) {
      ++failures;
      ADD_FAILURE() << "seed " << seed << "\n" << markdown.toStdString() << "\n--- whole:\n"
                    << whole->toPlainText().toStdString() << "\n--- streamed:\n" << streamed->toPlainText().toStdString()
                    << "\n" << linksOf(*whole).join("|").toStdString() << "\n" << linksOf(*streamed).join("|").toStdString();
    }
    delete streamed;
    delete whole;
  }
}


// A long open paragraph is held in parts while it grows (a piece lays out
// its last lines only), and shows, reads and copies as one paragraph: the
// same pixels as the same text shown whole, at two widths in both themes,
// while it grows and at its end; the same text, links and told text; a
// selection across a part's end, by the mouse or by positions, copies the
// paragraph's words with no line end between them.
TEST_F(BlockViewTest, AParagraphHeldInPartsShowsAndCopiesAsOneParagraph) {
  QString paragraph;
  for (int i = 0; paragraph.size() < 2600; ++i) {
    paragraph += (i % 4 == 1 ? QStringLiteral("Step %1 has **bold**, `code` and [a link %1](https://example.test/%1). ")
                             : QStringLiteral("Pricing follows in step %1 after the export path is checked again. "))
                     .arg(i);
  }
  const QString answer = "Intro.\n\n" + paragraph + "And then the last plain words of it, which close nothing.";
  window()->resize(1300, 1600);
  for (const auto brightness : {app::Theme::Brightness::light, app::Theme::Brightness::dark}) {
    app::ThemeController::instance().setBrightness(brightness, false);
    for (const int width : {768, 1200}) {
      SCOPED_TRACE(width);
      auto* streamed = makeBody(QString(), width);
      ToldText told;
      streamed->setAnnounce([&](QAccessibleEvent& event) { told.apply(event); });
      std::mt19937 random(5);
      std::uniform_int_distribution<int> piece(2, 12);
      int inParts = 0;
      qsizetype nextLook = 400;
      for (qsizetype at = 0; at < answer.size();) {
        at = std::min(answer.size(), at + piece(random));
        streamed->setMarkdown(answer.left(at));
        streamed->flush();
        if (streamed->blockDocument(streamed->blockCount() - 1)->blockCount() > 1) ++inParts;
        if (at < nextLook && at < answer.size()) continue;
        nextLook += 400;
        auto* fresh = makeBody(answer.left(at), width);
        ASSERT_EQ(streamed->height(), fresh->height()) << at;
        ASSERT_TRUE(streamed->grab().toImage() == fresh->grab().toImage()) << at;
        ASSERT_TRUE(streamed->toPlainText() == fresh->toPlainText()) << at;
        ASSERT_TRUE(told.text == fresh->toPlainText()) << at;
        delete fresh;
      }
      EXPECT_GT(inParts, 100);
      const QTextDocument* doc = streamed->blockDocument(streamed->blockCount() - 1);
      ASSERT_GT(doc->blockCount(), 1);
      auto* fresh = makeBody(answer, width);
      EXPECT_EQ(linksOf(*streamed), linksOf(*fresh));
      const QString plain = fresh->toPlainText();
      EXPECT_FALSE(plain.mid(7).contains(u'\n'));
      // By the mouse: from a line three parts up into the part before the
      // last, as on the same text shown whole.
      const int line = QFontMetrics(doc->defaultFont()).lineSpacing();
      const auto drag = [&](StreamingMarkdownBody* body) {
        const int bottom = body->height();
        const QPointF to(width / 2, bottom - 3 * line / 2);
        QTest::mousePress(body, Qt::LeftButton, {}, {2, bottom - 7 * line / 2});
        QMouseEvent move(QEvent::MouseMove, to, body->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(body, &move);
        QTest::mouseRelease(body, Qt::LeftButton, {}, to.toPoint());
        return body->selectedText();
      };
      const QString byMouse = drag(streamed);
      EXPECT_GT(byMouse.size(), 20);
      EXPECT_FALSE(byMouse.contains(u'\n')) << byMouse.toStdString();
      EXPECT_TRUE(byMouse == drag(fresh)) << byMouse.toStdString();
      std::unique_ptr<QMimeData> copy(streamed->createMimeDataFromSelection());
      EXPECT_EQ(copy->html().count(QLatin1String("<p ")), 1) << copy->html().toStdString();
      // By positions, across the end of the part before the last, after more pieces.
      streamed->clearSelection();
      QString more = answer;
      for (const QString piece : {" More words", " come in", " at the end", " of the", " paragraph", " now.", " And a",
                                  " few", " more", " to make", " another", " line", " or two", " of text", " here."}) {
        more += piece;
        streamed->setMarkdown(more);
        streamed->flush();
      }
      const QTextBlock lastPart = doc->lastBlock();
      ASSERT_GT(doc->blockCount(), 1);
      const int partEnd = 7 + lastPart.position() - (doc->blockCount() - 1);
      streamed->select(partEnd - 12, partEnd + 12);
      const QString wholeText = streamed->toPlainText();
      EXPECT_TRUE(streamed->selectedText() == wholeText.mid(partEnd - 12, 24))
          << streamed->selectedText().toStdString();
      EXPECT_FALSE(streamed->selectedText().contains(u'\n'));
      auto* freshMore = makeBody(more, width);
      EXPECT_TRUE(wholeText == freshMore->toPlainText());
      EXPECT_TRUE(htmlOf(*streamed, streamed->blockCount() - 1) ==
                  freshMore->blockDocument(freshMore->blockCount() - 1)->toHtml());
      delete freshMore;
      delete fresh;
      delete streamed;
    }
  }
  app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
}

}  // namespace
