/*
 * Checks the functions that find a template's stored answer and turn it into text to show, copy or
 * edit. The key tests pick an entry out of an ordered set of outputs; the text tests then follow
 * an answer through marker normalisation, link and screenshot removal, and the split into pieces
 * at markers. Most tests are tables of input and expected output, with the input or the case name
 * printed on failure. Apart from the incremental splitter, which carries state from call to call,
 * the cases do not depend on each other.
 */
#include "TemplatesTestKit.h"

#include "features/templates/ResolvedTemplateResponse.h"
#include "features/templates/ResultHtmlText.h"
#include "features/templates/ResultMarkdownEditor.h"
#include "features/templates/TemplateResultText.h"

#include <gtest/gtest.h>

namespace {

using app::ResolvedTemplateResponse;
using namespace app::TemplateResultText;

// Appends in the order given, and that order matters: the lookup by containing key takes the last
// match, so a case lists its newer entry last.
app::PostProcess::Outputs outputs(std::initializer_list<std::pair<const char*, const char*>> entries) {
  app::PostProcess::Outputs out;
  for (const auto& [key, text] : entries) out.append(key, QJsonObject{{"responseText", text}});
  return out;
}

// An id is wrapped as template_<id>_streaming, and a trailing number is dropped first. A key
// already in streaming form maps to itself. With no id between prefix and suffix, as in
// "template__5", there is no streaming key at all.
TEST(ResultKeys, StreamingKeyOfEveryForm) {
  const struct {
    const char* key;
    std::optional<QString> streaming;
  } cases[] = {
      {"template_abc_1712345678901", QString("template_abc_streaming")},
      {"template_abc", QString("template_abc_streaming")},
      {"template_abc_streaming", QString("template_abc_streaming")},
      {"abc", QString("template_abc_streaming")},
      {"", std::nullopt},
      {"template_", std::nullopt},
      {"template__5", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolvedTemplateResponse::deriveStreamingKey(c.key), c.streaming) << c.key;
}

// The lookup goes from the exact key to the derived streaming key, then to the last key that
// contains the wanted one. An exact stored entry wins over the map handed in, so the first case
// reads "stored". In the third case sorting by string would put template_abc_99 after
// template_abc_100 and pick the older text; append order gives the later one.
TEST(ResultKeys, ResolvedEntryByKeyThenStreamingThenLastContaining) {
  const QJsonObject given{{"responseText", "from the parent"}};
  const struct {
    const char* name;
    std::optional<QString> key;
    std::optional<QJsonObject> map;
    app::PostProcess::Outputs held;
    std::optional<QString> wantKey;
    QString wantText;
  } cases[] = {
      {"exact entry", QString("template_abc_1"), given, outputs({{"template_abc_1", "stored"}}), QString("template_abc_1"), "stored"},
      {"streaming of a stored key", QString("template_abc_1712345678901"), std::nullopt,
       outputs({{"template_abc_streaming", "live"}}), QString("template_abc_streaming"), "live"},
      {"last containing the key", QString("abc"), std::nullopt,
       outputs({{"template_abc_99", "older"}, {"template_abc_100", "later"}}), QString("template_abc_100"), "later"},
      {"a given map stops the walk", QString("abc"), given, outputs({{"template_abc_99", "older"}}), QString("abc"),
       "from the parent"},
      {"nothing held", QString("template_x"), std::nullopt, outputs({{"template_y_1", "other"}}), QString("template_x"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ResolvedTemplateResponse r = ResolvedTemplateResponse::resolve(c.key, c.map, c.held);
    EXPECT_EQ(r.key, c.wantKey);
    // With nothing found the map is absent while the key asked for is kept. A null QString
    // compares equal to "", so the last case passes without a map.
    EXPECT_EQ(r.map ? ResolvedTemplateResponse::responseText(*r.map) : QString(), c.wantText);
  }
}

// The string "true" does not set a flag, only a JSON boolean does. Response text is more lenient:
// the number 42 becomes "42" and null becomes an empty string.
TEST(ResultKeys, FlagsCountOnlyWhenExactlyTrue) {
  app::PostProcess::Outputs held;
  held.append("template_a_streaming", QJsonObject{{"isStreaming", true}, {"isProcessing", "true"}});
  const auto r = ResolvedTemplateResponse::resolve(QString("template_a"), std::nullopt, held);
  EXPECT_TRUE(r.streaming);
  EXPECT_FALSE(r.processing);
  EXPECT_EQ(ResolvedTemplateResponse::responseText(QJsonObject{{"responseText", 42}}), "42");
  EXPECT_EQ(ResolvedTemplateResponse::responseText(QJsonObject{{"responseText", QJsonValue::Null}}), "");
}

// Times become whole seconds: 1:00:05 is 3600 + 5 = 3605. A target that cannot be read as a time
// stays as written, and so does 00:00, although a plain 0 is accepted.
TEST(ResultText, MarkerNormalisation) {
  const std::pair<const char*, const char*> cases[] = {
      {"[SCREENSHOT](1:05)", "[SCREENSHOT](65)"},
      {"[SCREENSHOT]( 42 )", "[SCREENSHOT](42)"},
      {"[SCREENSHOT](90s)", "[SCREENSHOT](90)"},
      {"[SCREENSHOT](1:00:05)", "[SCREENSHOT](3605)"},
      {"[SCREENSHOT](0)", "[SCREENSHOT](0)"},
      {"[SCREENSHOT](00:00)", "[SCREENSHOT](00:00)"},
      {"[SCREENSHOT](soon)", "[SCREENSHOT](soon)"},
      {"a [SCREENSHOT](5) b [SCREENSHOT](0:07)", "a [SCREENSHOT](5) b [SCREENSHOT](7)"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(normalizeScreenshotMarkers(in), out) << in;
    EXPECT_EQ(normalizeScreenshotMarkers(out), out) << "a second time changes nothing: " << out;
  }
}

// A removed time-stamp link takes the blanks before it along, so one space is left between the
// words. Without a blank before it, the one after it stays, as in " lead". Line breaks left in a
// row shrink to two, and links to web addresses are kept.
TEST(ResultText, LinkRemoval) {
  const std::pair<const char*, const char*> cases[] = {
      {"see [→](42) here", "see here"},
      {"end [→](1:05)\nnext", "end\nnext"},
      {"[→](->3) lead", " lead"},
      {"a\n\n\n\n[→](9)\nb", "a\n\nb"},
      {"keep [docs](https://x.test) and [→](42) this", "keep [docs](https://x.test) and this"},
      {"[SCREENSHOT](5) stays", "[SCREENSHOT](5) stays"},
      {"two  [→](1)  [→](2)  spaces", "two spaces"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(removeLinks(in), out) << in;
}

// A marker is removed together with one line break after it, so of the two breaks in the second
// case one remains. Only targets in plain seconds count as markers, which is why 00:00 is left in
// the text.
TEST(ResultText, ScreenshotRemovalAndSplit) {
  const std::pair<const char*, const char*> removals[] = {
      {"Intro\n[SCREENSHOT](65)\nStep", "Intro\nStep"},
      {"a [SCREENSHOT](5)\n\nb", "a \nb"},
      {"[SCREENSHOT](00:00) stays", "[SCREENSHOT](00:00) stays"},
  };
  for (const auto& [in, out] : removals) EXPECT_EQ(removeScreenshots(in), out) << in;

  // The split knows only plain seconds, so the text goes through displayText first, which turns
  // 1:05 into 65. Each piece is the text before a marker plus that marker's seconds; the last
  // piece has no seconds. The line break after the marker belongs to neither piece.
  const QString shown = displayText("Intro\n[SCREENSHOT](1:05)\nStep", false, false);
  const QList<Piece> pieces = splitAtMarkers(shown);
  ASSERT_EQ(pieces.size(), 2);
  EXPECT_EQ(pieces[0], (Piece{"Intro\n", 65}));
  EXPECT_EQ(pieces[1], (Piece{"Step", std::nullopt}));
  EXPECT_TRUE(hasScreenshots(shown));
  EXPECT_FALSE(hasScreenshots("[SCREENSHOT](00:00)"));
}

// A text growing at its end is cut at each step as the whole text so far is:
// markers arriving a character at a time, a marker at the very end whose
// line break comes later, markers back to back, and a text that starts over.
TEST(ResultText, AGrowingTextIsSplitAsItsWholeIs) {
  const QString texts[] = {
      "Intro\n[SCREENSHOT](65)\nStep one\n[SCREENSHOT](70)[SCREENSHOT](71)\n\nStep two [SCREENSHOT](8)",
      "[SCREENSHOT](1)\n[SCREENSHOT](2)\nend\n[SCREENSHOT](3)\n",
      "no markers at all, [SCREENSHOT](x) and [SCREENSHOT] (5)",
  };
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    for (const int piece : {1, 3, 7}) {
      // A new splitter for each step size, since it remembers the text of its previous call.
      MarkerSplit split;
      for (qsizetype at = 0; at <= text.size(); at += piece) {
        const QString soFar = text.left(at);
        ASSERT_EQ(split.run(soFar), splitAtMarkers(soFar)) << at;
      }
      // Steps of 3 or 7 can jump past the end of the text, so the whole text is run once more
      // here.
      ASSERT_EQ(split.run(text), splitAtMarkers(text));
      // Not a continuation: split whole.
      const QString other = "Other\n[SCREENSHOT](9)\nx";
      EXPECT_EQ(split.run(other), splitAtMarkers(other));
    }
  }
}

TEST(ResultText, ShownLinksAreArrowsAndHiddenOnesGo) {
  // The label is replaced by an arrow while the target stays as written; 1:05 is not turned into
  // 65 in a link.
  EXPECT_EQ(displayText("see [at 1:05](1:05) here", false, false), "see [ \u2197 ](1:05) here");
  EXPECT_EQ(displayText("see [→](42) here", true, false), "see here");
  EXPECT_EQ(displayText("[SCREENSHOT](00:00)", false, false), "[SCREENSHOT](00:00)") << "not a time-stamp link";
  EXPECT_TRUE(hasLinks("a [→](42)"));
  EXPECT_FALSE(hasLinks("a [](42)")) << "no label";
  // Unlike removeLinks, the PDF text keeps the blanks on both sides of a removed link, hence the
  // two spaces after "see".
  EXPECT_EQ(pdfText("see [→](42) here [SCREENSHOT](5)\nend", true, true), "see  here end");
  EXPECT_EQ(processedText("", true, true), "");
}

// Zero units are left out only in front: 3605 keeps its "0m" between hours and seconds, while 42
// has neither hours nor minutes. A target may carry a leading arrow or a trailing "s".
TEST(ResultText, TimestampsAndTargets) {
  const std::pair<qint64, const char*> stamps[] = {
      {0, "0s"}, {42, "42s"}, {65, "1m 5s"}, {123, "2m 3s"}, {3605, "1h 0m 5s"}, {3725, "1h 2m 5s"}};
  for (const auto& [s, text] : stamps) EXPECT_EQ(formatTimestamp(s), text) << s;
  EXPECT_EQ(targetSeconds("->1:05"), 65);
  EXPECT_EQ(targetSeconds("90s"), 90);
  EXPECT_EQ(targetSeconds("00:00"), 0);

  const std::pair<const char*, bool> links[] = {
      {"https://example.test/a", true}, {"http://example.test", true}, {"mailto:a@example.test", true},
      {"file:///etc/passwd", false},    {"vantrel://open/x", false},    {"javascript:alert(1)", false},
      {"https://", false},              {"relative/path", false},
  };
  for (const auto& [target, open] : links) EXPECT_EQ(isOpenableLink(target), open) << target;
}

// Blocks are separated by an empty line and the ends are free of white space, which is why the
// first bullet lacks the space that the second one has. A link with a number as target shows its
// label without the arrow, so a label that is just an arrow leaves nothing; a web link gets its
// address in brackets.
TEST(ResultHtml, NodeRules) {
  const struct {
    const char* name;
    const char* html;
    const char* text;
  } cases[] = {
      {"h1 upper, no underline", "<h1>Title</h1><p>Body</p>", "TITLE\n\nBody"},
      {"h2 plain", "<h2>Part</h2><p>x</p>", "Part\n\nx"},
      {"bullets", "<ul><li>one</li><li>two</li></ul>", "\u2022 one\n \u2022 two"},
      {"numbers", "<ol><li>one</li><li>two</li></ol>", "1. one\n2. two"},
      {"inline code", "<p>run <code>make</code></p>", "run `make`"},
      {"code block", "<pre><code>a = 1\n</code></pre>", "a = 1"},
      {"quote, each line marked", "<blockquote>\n<p>said\nmore</p>\n</blockquote>", "> said\n> more"},
      {"time-stamp link keeps its time", "<p>at <a href=\"65\">-&gt; 1:05</a> end</p>", "at 1:05 end"},
      {"arrow citation disappears", "<p>fact <a href=\"42\">\u2192</a></p>", "fact"},
      {"web link", "<p><a href=\"https://x.test\">docs</a></p>", "docs (https://x.test)"},
      {"table cells run together", "<table><tr><td>a</td><td>b</td></tr></table>", "ab"},
      {"a marker left as a link", "<p><a href=\"5\">SCREENSHOT</a></p>", "SCREENSHOT"},
  };
  for (const auto& c : cases) EXPECT_EQ(app::ResultHtmlText::processHtmlToRichText(c.html), c.text) << c.name;
  // 400 open tags exceed the depth the converter walks; it then drops the tags and keeps the text.
  QString deep;
  for (int i = 0; i < 400; ++i) deep += "<div>";
  EXPECT_EQ(app::ResultHtmlText::processHtmlToRichText(deep + "x"), "x") << "too deep: the tags go";
}

TEST(ResultEditor, ToolbarSteps) {
  using E = app::ResultMarkdownEditor;
  // An edit is the text with the start and end of its selection. Bold puts two characters in
  // front, so 2..6 becomes 4..8. The list adds two per line, so the start moves by 2 and the end
  // by 4. After a link the selection covers "url", ready to be typed over.
  const struct {
    const char* name;
    E::Format format;
    E::Edit before;
    E::Edit after;
  } cases[] = {
      {"bold around the selection", E::Format::bold, {"a word b", 2, 6}, {"a **word** b", 4, 8}},
      {"italic at the cursor", E::Format::italic, {"ab", 1, 1}, {"a**b", 2, 2}},
      {"heading before the line", E::Format::heading, {"one\ntwo", 5, 5}, {"one\n## two", 8, 8}},
      {"link with the url selected", E::Format::link, {"see here", 4, 8}, {"see [here](url)", 11, 14}},
      {"list on every selected line", E::Format::list, {"a\nb\nc", 0, 3}, {"- a\n- b\nc", 2, 7}},
  };
  for (const auto& c : cases) EXPECT_EQ(E::apply(c.format, c.before), c.after) << c.name;
}

}  // namespace
