/*
 * Checks the functions that repair, rewrite, convert and copy an answer's Markdown text. Most
 * tests are tables of input and expected output, with the input or row name printed on failure.
 * The GrowingPass tests have no expected strings: one whole pass of the same text is the measure,
 * so they prove that the growing result agrees with it, while the tables prove the passes
 * themselves. The heading test likewise compares a document converted in two parts with the same
 * document converted at once.
 */
#include "features/ai_text/AnswerLinks.h"
#include "features/ai_text/MarkdownConverter.h"
#include "features/ai_text/TextFormatter.h"
#include "features/ask_ai/widgets/DesktopAskAILinks.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using app::TextFormatter;
namespace AnswerLinks = app::AnswerLinks;
namespace MarkdownConverter = app::MarkdownConverter;

// Both strings are UTF-8 bytes. A test decodes them with fromUtf8 or compares them with
// toStdString, since another reading would spoil the arrows.
struct Case {
  const char* input;
  const char* expected;
};

TEST(ParagraphBreaks, PutsABlankLineBeforeACapitalAfterALowerCaseMark) {
  // The character before the mark decides. "e.g.The" breaks after the g, but "U.S.A" has a capital
  // there and "3.Then" a digit, so both stay whole. Links that directly follow the mark belong to
  // the finished sentence, so the break goes after the last of them.
  const Case cases[] = {
      {"first point.Second point", "first point.\n\nSecond point"},
      {"done.[\u2192](42)Next", "done.[\u2192](42)\n\nNext"},
      {"done.[a](1)[b](2)Next", "done.[a](1)[b](2)\n\nNext"},
      {"e.g.The", "e.g.\n\nThe"},
      {"U.S.A", "U.S.A"},
      {"3.Then", "3.Then"},
      {"note:This", "note:\n\nThis"},
      {"why?Because!Yes", "why?\n\nBecause!\n\nYes"},
      {"already. Spaced", "already. Spaced"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MarkdownConverter::fixMissingParagraphBreaks(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected))
        << c.input;
  }
}

// A streamed text passed piece by piece gives at every step what one pass
// of the whole gives, however the pieces fall: link labels over several
// lines, a tag with a quoted target, brackets left open for a while.
TEST(GrowingPass, EveryStepGivesWhatOnePassOfTheWholeGives) {
  const QString file = QStringLiteral("0a1b2c3d-0000-4abc-8def-0123456789ab");
  // The single arg() call fills each %1 with the same id, so a further placeholder in this text
  // needs an argument of its own. The line breaks inside labels, a tag and a target make
  // constructs that a cut at the nearest line end would split.
  const QString text = QStringLiteral(
      "Intro.Next line [01:05](65) and [a label\nover two lines](1:05) then\n\n"
      "A citation [review](%1@120) and <a class=\"c\"\nhref=\"%1@12#t\">old form</a> here.\n"
      "An open [bracket that\ncloses later](->3:10)\n"
      "(a parenthesis\nover lines) and \"quotes\" and [SCREENSHOT 2](42)\n"
      "A time link cut [x](1:\n05) stays text.\n"
      "Last:Line [c](%1@7.5)")
                           .arg(file);
  struct Pass {
    const char* name;
    app::GrowingPass::Pass pass;
  };
  // The passes are held as plain functions so that the same one can drive the growing pass and
  // give the result it is measured against.
  const std::vector<Pass> passes = {
      {"the bubble's display text", &app::DesktopAskAILinks::displayText},
      {"the shared link rewrite", &AnswerLinks::rewriteAnswerLinks},
      {"the paragraph repair", &MarkdownConverter::fixMissingParagraphBreaks},
  };
  for (const Pass& p : passes) {
    for (const unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::string(p.name) + " seed " + std::to_string(seed));
      app::GrowingPass growing(p.pass);
      std::mt19937 random(seed);
      // Pieces of 1 to 9 characters end inside labels, targets and the id. The fixed seeds repeat
      // the same cuts on each run with the same standard library.
      std::uniform_int_distribution<int> piece(1, 9);
      for (qsizetype at = 0; at < text.size();) {
        // `at` is the length of the text so far, not of the piece: draws of 7 and then 4 pass the
        // first 7 and then the first 11 characters. The min keeps the last step at exactly the
        // whole text, which also ends the loop.
        at = std::min(text.size(), at + piece(random));
        // An ASSERT, because later steps build on this one's state; the number printed is the
        // prefix length that first went wrong.
        ASSERT_EQ(growing.run(text.left(at)), p.pass(text.left(at))) << at;
      }
      // Settled: only the lines after the last cut are passed again.
      EXPECT_GT(growing.settledSize(), text.size() / 2);
      // The output is edited in place: a step back within the open lines,
      // and a result handed out before, stay right.
      const QString shown = growing.run(text);
      // Dropping three characters takes ".5)" from the last citation, so a link that was complete
      // a moment ago is open again and its output has to be taken back.
      EXPECT_EQ(growing.run(text.chopped(3)), p.pass(text.chopped(3)));
      // Compared only after the step back: an edit in place that reached the earlier result would
      // show here.
      EXPECT_EQ(shown, p.pass(text));
      // A text that is not the continuation is passed whole.
      const QString other = QStringLiteral("Other.Text [01:05](65)\n");
      // This text differs from its first character, so nothing settled may be carried over.
      EXPECT_EQ(growing.run(other), p.pass(other));
    }
  }
}

// A streamed text converted in two parts, the first part's heading ids
// kept: every heading takes the id one conversion of the whole gives it,
// however like titles and titles that read like numbered ids fall.

// A pass that holds no copy of the text trusts the caller's count of kept
// characters: growth, a step back, an edit inside the settled part and
// another text all give what one pass of the whole gives.
TEST(GrowingPass, AVouchedPassGivesWhatOnePassOfTheWholeGivesAfterEveryEdit) {
  const QString lines = QStringLiteral(
      "Intro.Next line [01:05](65) and [a label\nover two lines](1:05) then\n\n"
      "An open [bracket that\ncloses later](->3:10)\nLast:Line [c](42)\n");
  // Three copies, so that an edit in the second has settled text before it and more text after it.
  const QString text = lines + lines + lines;
  // One call in a sequence run on the same object. `kept` counts the leading characters shared
  // with the row above, so rows cannot be reordered or removed without counting again.
  struct Step {
    const char* name;
    QString text;
    qsizetype kept;  // as the caller counts it against the text before
  };
  // Offset 20 of a copy is the second 0 in "[01:05](65)", so the edit turns a link's label into
  // "01:X5" rather than touching plain words.
  const qsizetype middle = lines.size() + 20;
  QString edited = text;
  edited[middle] = u'X';
  // The first row has no text before it and passes -1. "Grown again" counts from the shortened
  // text, all of which is kept, hence size - 30. "Another text" gives 0 although its characters do
  // match the start of the row before: a count that is too low must still give the right result.
  const std::vector<Step> steps = {
      {"the whole", text, -1},
      {"a step back", text.chopped(30), text.size() - 30},
      {"grown again", text, text.size() - 30},
      {"an edit in the settled part", edited, middle},
      {"a longer label there", QString(edited).insert(middle, QStringLiteral("[01:06](66) ")), middle},
      {"another text", lines, 0},
      {"grown from it", lines + lines, lines.size()},
  };
  for (const bool plain : {false, true}) {
    app::GrowingPass::Pass pass = plain ? app::GrowingPass::Pass(&MarkdownConverter::fixMissingParagraphBreaks)
                                        : app::GrowingPass::Pass(&AnswerLinks::rewriteAnswerLinks);
    // One object per pass lives through all the steps, since the state left by one step is what
    // the next step tests.
    app::GrowingPass growing(pass, app::GrowingPass::Vouched{});
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(step.name) + (plain ? " (paragraphs)" : " (links)"));
      EXPECT_EQ(growing.run(step.text, step.kept), pass(step.text));
      // The output held between calls may not outgrow the full result, which would happen if
      // replaced parts were left behind.
      EXPECT_LE(growing.keptOutput(), pass(step.text).size());
    }
    // The last text is two copies long, so the settled part must reach into the second one.
    EXPECT_GT(growing.settledSize(), lines.size());
  }
}
TEST(HeadingIds, APartAfterKeptIdsNumbersAsTheWholeDocument) {
  QString many;
  for (int i = 0; i < 40; ++i) many += QStringLiteral("## Decisions\n\ntext %1\n\n").arg(i);
  // The titles are chosen to collide: a second "A title" would be numbered a-title-1, the very id
  // that the heading "A title 1" reads as. The order of such titles decides who gets which id, so
  // the texts put them in different orders.
  const QString texts[] = {
      many,
      "# A title\n\n# A title 1\n\n# A title\n\n# A title\n\n# A title 1",
      "# A title 2\n\n# A title\n\n# A title\n\n# A title\n\n# A title",
      "# x\n\n# x-1\n\n# X\n\n# x 1\n\n# x\n\n# x-1-1\n\n# x 1",
  };
  const auto idsOf = [](const QList<MarkdownConverter::HtmlBlock>& blocks) {
    QStringList ids;
    for (const auto& block : blocks) ids += block.headingIds;
    return ids;
  };
  for (const QString& text : texts) {
    const QStringList whole = idsOf(MarkdownConverter::toHtmlBlocks(text));
    // Tries a cut at each blank line, which stays with the first part. The text of 40 sections
    // ends in a blank line, so its last cut leaves the second part empty and the first must supply
    // the whole list.
    for (qsizetype cut = text.indexOf("\n\n"); cut >= 0; cut = text.indexOf("\n\n", cut + 2)) {
      SCOPED_TRACE(text.left(cut).toStdString());
      // Built anew for each cut, so that ids from an earlier cut do not count as taken.
      MarkdownConverter::HeadingIds kept;
      const QList<MarkdownConverter::HtmlBlock> first = MarkdownConverter::toHtmlBlocks(text.left(cut + 2));
      for (const auto& block : first) {
        // Slugs and ids are parallel lists, read with one index; both are handed on for the second
        // part's numbering.
        for (qsizetype h = 0; h < block.headingIds.size(); ++h) kept.keep(block.headingSlugs[h], block.headingIds[h]);
      }
      ASSERT_EQ(idsOf(first) + idsOf(MarkdownConverter::toHtmlBlocks(text.mid(cut + 2), kept)), whole);
    }
  }
}

TEST(TimestampValue, ReadsSecondsByTheSharedRule) {
  // "01:00:05" is 1 * 3600 + 0 * 60 + 5 = 3605. A part that is no number counts as nothing, so
  // "x:05" is 5. The s form takes a bare number: "90s" is 90 but "1:30s" is 0. As 0 also answers
  // unreadable text, a caller cannot tell that from the very start by this value.
  const std::pair<const char*, qint64> cases[] = {
      {"1:30s", 0}, {"1:2:3:4", 0}, {"90s", 90}, {"1:05", 65}, {"01:00:05", 3605},
      {"42", 42},   {"x:05", 5},    {"abc", 0},  {"", 0},      {"s", 0},
  };
  for (const auto& [target, seconds] : cases) EXPECT_EQ(AnswerLinks::timestampSeconds(target), seconds) << target;
}

TEST(AnswerLinkForms, TellTimeStampsCitationsAndScreenshotsApart) {
  EXPECT_TRUE(AnswerLinks::isTimestampTarget("1:05"));
  EXPECT_TRUE(AnswerLinks::isTimestampTarget("->1:05"));
  EXPECT_TRUE(AnswerLinks::isTimestampTarget("90s"));
  EXPECT_TRUE(AnswerLinks::isTimestampTarget("01:00:05"));
  EXPECT_FALSE(AnswerLinks::isTimestampTarget("https://example.test"));
  // Four parts are no time, which agrees with the 0 that timestampSeconds gives for the same text.
  EXPECT_FALSE(AnswerLinks::isTimestampTarget("1:2:3:4"));

  // A rewritten link loses its label but keeps its target unchanged, with the "->" and the
  // capitals of an id. "[SCREENSHOT](42)" has a bare number as target just like "[01:05](65)", so
  // it is the label that spares it.
  const Case rewrites[] = {
      {"See [01:05](65).", "See [ \u2197 ](65)."},
      {"at [](1:05) and [x](->1:05)", "at [ \u2197 ](1:05) and [ \u2197 ](->1:05)"},
      {"[Design review](0a1b2c3d-0000-4abc-8def-0123456789AB@120)",
       "[ \u2197 ](0a1b2c3d-0000-4abc-8def-0123456789AB@120)"},
      {"[SCREENSHOT](42)", "[SCREENSHOT](42)"},
      {"[site](https://example.test)", "[site](https://example.test)"},
      {"[broken](1:05", "[broken](1:05"},
  };
  for (const Case& c : rewrites) {
    EXPECT_EQ(AnswerLinks::rewriteAnswerLinks(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
  }
}

TEST(MarkdownConverter, SpeaksTheWebDialect) {
  const QString markdown =
      "# A Title\n\nline one\nline two\n\n| A | B |\n|---|---|\n| 1 | 2 |\n\n~~gone~~ www.example.test\n\n"
      "- [x] done\n\nNote[^1]\n\n[^1]: The footnote.\n\n:tada: `:tada:`\n\n> [!WARNING]\n> Careful\n\n"
      "# A Title\n\n<script>alert(1)</script>";
  const QString html = MarkdownConverter::toHtml(markdown);
  // Cut at the top-level blocks, the notes last, the same HTML.
  const QList<MarkdownConverter::HtmlBlock> blocks = MarkdownConverter::toHtmlBlocks(markdown);
  QString joined;
  for (const auto& block : blocks) joined += block.html;
  EXPECT_EQ(joined, html);
  // Two headings, five paragraphs, the table, the list, the warning and the notes make 11. An
  // ASSERT, since the indexes below need that many blocks.
  ASSERT_EQ(blocks.size(), 11);
  EXPECT_TRUE(blocks.back().html.startsWith("<div class=\"footnotes\">")) << blocks.back().html.toStdString();
  EXPECT_EQ(blocks[1].startLine, 3);
  EXPECT_EQ(blocks[2].startLine, 6);  // the table, from its head row
  EXPECT_EQ(blocks[8].headingIds, QStringList{"a-title-1"});
  // A continued document's headings skip the ids taken before.
  EXPECT_EQ(MarkdownConverter::toHtmlBlocks("# A Title", {"a-title"}).front().headingIds, QStringList{"a-title-1"});
  EXPECT_TRUE(html.contains("<h1 id=\"a-title-1\">")) << html.toStdString();
  EXPECT_TRUE(html.contains("<h1 id=\"a-title\">")) << html.toStdString();
  EXPECT_TRUE(html.contains("line one<br />")) << html.toStdString();
  EXPECT_TRUE(html.contains("<table>")) << html.toStdString();
  EXPECT_TRUE(html.contains("<del>gone</del>")) << html.toStdString();
  EXPECT_TRUE(html.contains("href=\"http://www.example.test\"")) << html.toStdString();
  EXPECT_TRUE(html.contains("type=\"checkbox\"")) << html.toStdString();
  EXPECT_TRUE(html.contains("The footnote.")) << html.toStdString();
  EXPECT_TRUE(html.contains("footnote-ref")) << html.toStdString();
  // The same short code becomes an emoji in plain text and stays as typed between backticks.
  EXPECT_TRUE(html.contains(QString::fromUtf8("🎉 <code>:tada:</code>"))) << html.toStdString();
  EXPECT_TRUE(html.contains("<strong>Warning</strong>")) << html.toStdString();
  EXPECT_FALSE(html.contains("<script>")) << html.toStdString();
}

TEST(MarkdownConverter, RawHtmlIsShownAsTypedAndOnlyALineBreakTagActs) {
  struct Row {
    const char* name;
    const char* markdown;
    const char* contains;
  };
  // Tags come out as escaped text, and line breaks inside a block of HTML become "<br />" so that
  // it keeps its shape. A line break tag is accepted in either case, with or without the slash,
  // and comes out in one form.
  const std::vector<Row> rows = {
      {"an img tag", "<img src=\"/etc/passwd\">", "&lt;img src=&quot;/etc/passwd&quot;&gt;"},
      {"an inline tag", "Text <img src=\"file:///x\"> more", "Text &lt;img src=&quot;file:///x&quot;&gt; more"},
      {"a style sheet", "<link rel=\"stylesheet\" href=\"/x.css\">", "&lt;link rel="},
      {"a generic type", "a Vec<String> here", "a Vec&lt;String&gt; here"},
      {"a block of HTML", "<div>\n<b>bold</b>\n</div>", "&lt;div&gt;<br />\n&lt;b&gt;bold&lt;/b&gt;<br />\n&lt;/div&gt;"},
      {"a line break tag", "| a |\n|---|\n| one<br>two |", "one<br />two"},
      {"a self-closing line break", "one<BR/>two", "one<br />two"},
  };
  for (const Row& row : rows) {
    const QString html = MarkdownConverter::toHtml(QString::fromUtf8(row.markdown));
    EXPECT_TRUE(html.contains(QString::fromUtf8(row.contains))) << row.name << ": " << html.toStdString();
    // Looks for real tag openings, which the escaped "&lt;img" does not contain. It runs for the
    // line break rows too.
    EXPECT_FALSE(html.contains("<img") || html.contains("<link") || html.contains("<div") || html.contains("<b>"))
        << row.name << ": " << html.toStdString();
  }
}

TEST(TextFormatter, CopiesAnswersAsReadableText) {
  // Underlines are as long as their title: five signs for TITLE, three for Sub. A time link or
  // citation leaves its label, an arrow link goes together with one of the spaces around it, and a
  // web link keeps its address in parentheses. "first point.Second point" stays as it is: copying
  // does not split paragraphs.
  const Case cases[] = {
      {"# Title\n\nText", "TITLE\n=====\nText"},
      {"## Sub\n\nText", "Sub\n---\nText"},
      {"| A | B |\n|---|---|\n| 1 | 2 |", "A\tB\t\n1\t2"},
      {"**Key** point", "Key point"},
      {"snake_case stays", "snake_case stays"},
      {"See [01:05](65).", "See 01:05."},
      {"See [\u2192](42) there", "See there"},
      {"[Design review](0a1b2c3d-0000-4abc-8def-0123456789ab@120)", "Design review"},
      {"[site](https://example.test)", "site (https://example.test)"},
      {"first point.Second point", "first point.Second point"},
      {"- one\n- two", "- one\n- two"},
      {"1. one\n2. two", "1. one\n2. two"},
      {"> quoted", "> quoted"},
      {"```\ncode\n```", "code"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextFormatter::markdownToFormattedText(QString::fromUtf8(c.input)).toStdString(), c.expected)
        << c.input;
  }
}

TEST(TextFormatter, HtmlItCannotWalkComesBackWithoutTags) {
  QString deep;
  // Opens kMaxDepth + 11 elements and closes none, so the text lies beyond the limit whatever its
  // value is. The words must survive even so.
  for (int i = 0; i <= TextFormatter::kMaxDepth + 10; ++i) deep += "<div>";
  deep += "<b>deep</b> text";
  EXPECT_EQ(TextFormatter::processHtmlToRichText(deep), "deep text");
  // The shallow counterpart, well within the depth limit, gives plain words as well.
  EXPECT_EQ(TextFormatter::processHtmlToRichText("<p>plain <em>html</em></p>"), "plain html");
}

}  // namespace
