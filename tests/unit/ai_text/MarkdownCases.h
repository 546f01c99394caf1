/*
 * Builds a table of Markdown samples that tests show whole and also feed to a view piece by piece,
 * comparing the two results. A test either walks the whole table or picks one sample by its exact
 * name. Nothing is shared between calls: each one builds the table anew, so a caller may append
 * rows to its own copy.
 */
#pragma once

#include <QString>

#include <vector>

namespace markdowncases {

// Each kind of thing the Markdown view shows, one row a kind.
struct Case {
  // Points at a string literal, so the row owns nothing and copies stay valid. It labels failures
  // and is the lookup key, so renaming a row means changing its callers too. Tests unpack rows by
  // position, so this field must stay first.
  const char* name;
  // Streaming tests cut this with left() at arbitrary places, so every prefix is input as well,
  // such as half a link or an unclosed fence.
  QString markdown;
};

// The order matters at the front: one test takes front() as the opening of a longer answer. A row
// added here also runs in the tests that loop over the table.
inline std::vector<Case> all() {
  // Long enough that the view must break it. It is used twice, as plain text and as a code span,
  // so that row is 6 + 700 + 7 + 700 + 1 = 1414 characters.
  const QString word(700, u'w');
  return {
      {"paragraphs and a repaired break", "First one.Second one\n\nThird [01:05](65) one."},
      {"hard breaks", "line one\nline two\nline three\n\nnext\nparagraph"},
      {"headings named alike", "# Title\n\ntext\n\n## Title\n\nmore\n\n# Title\n\nend"},
      {"links with targets and titles",
       "See [the **docs**](https://example.test/x \"Docs\") and [\u2197](312) and https://example.test/bare.\n\n"
       "[a](https://example.test/a)[b](https://example.test/b)"},
      {"tables one after another",
       "| A | B |\n|---|---|\n| 1 | [two](https://example.test/2) |\n| 3 | 4 |\n\n"
       "| C |\n|---|\n| 5 |\nRight after.\n\n| D | E |\n|:-|-:|\n| x<br>y | z |"},
      {"code fences with blank lines", "Intro\n\n```js\nconst a = 1;\n\nconst b = 2;\n```\n\n```\nplain\n```\nafter"},
      {"lists nested, loose and tasks",
       "- one\n- two\n  - nested [x](https://example.test/n)\n\n1. first\n\n2. second\n\n- [ ] open\n- [x] done\n\nafter"},
      {"quotes and alerts", "> A quote\nlazy line\n\n> [!NOTE]\n> Keep it :rocket:\n\n> [!WARNING]\n> Careful"},
      {"footnotes", "Claim[^a] and another[^b].\n\nMore text.\n\n[^a]: First source.\n[^b]: Second [s](https://example.test/s)."},
      {"a reference link defined later", "Read [the guide][g] first.\n\nThen more.\n\n[g]: https://example.test/guide \"Guide\""},
      {"footnotes before and after a table, one twice, one missing",
       "Intro[^a] text.\n\n| A | B |\n|---|---|\n| x[^b] | y |\n\nMiddle[^a] again and [^missing].\n\n"
       "- item[^c]\n- item\n\nMore text.\n\nEven more.\n\n[^a]: Note A [l](https://example.test/a).\n"
       "[^b]: Note B.\n\n[^c]: Note C\n    continued.\n\nAfter the notes[^b] and [^A].\n\nThe end."},
      {"a note defined before its references", "[^early]: The early note.\n\nText[^early].\n\nMore[^late].\n\n"
       "And more.\n\nYet more[^early].\n\n[^late]: Late note.\n\nLast words."},
      {"reference links defined in the middle and at the end",
       "See [the guide][g] and [Case][c].\n\nA paragraph.\n\n[g]: https://example.test/guide \"Guide\"\n\n"
       "Uses [g] again and [the other][o] and [sic].\n\nMore.\n\n> quoted [g]\n\nEnd.\n\n"
       "[o]: https://example.test/other\n[C]: https://example.test/case\n\nAfter [o]."},
      {"a link used blocks before its definition streams",
       "See [g] here.\n\nOne.\n\nTwo.\n\n[g]: https://example.test/a-long-address-that-streams \"A title\"\n\n"
       "Three.\n\nFour.\n\nFive."},
      {"a definition in a quote, used blocks later",
       "Intro.\n\n> [q]: https://example.test/q\n> a quote.\n\nOne.\n\nTwo.\n\nThree [q].\n\nFour.\n\nFive."},
      {"definitions in a quote and before a paragraph",
       "First [q] and [p].\n\nText.\n\n> [q]: https://example.test/q\n> and a quote.\n\nMiddle.\n\n"
       "[p]: https://example.test/p\nA paragraph after it [q].\n\nLast [p].\n\nDone."},
      {"raw HTML as typed", "Text <b>bold?</b> and <img src=\"x.png\"> here.\n\n<div>\nblock\n</div>\n\nend"},
      {"a table right after a paragraph's lines",
       "A paragraph\nits second line\n| A | B |\n|---|---|\n| 1 | 2 |\n\nNext.\n\nMore.\n\nEnd."},
      {"a block of raw HTML with paragraphs after it", "<div>\nblock\n</div>\n\nOne.\n\nTwo.\n\nThree."},
      {"an overlong word", "start " + word + " end\n\n`" + word + "`"},
      {"rules and strikethrough", "above\n\n---\n\n~~old~~ new\n\n***\n\nbelow"},
  };
}

// Compares case-sensitively and returns a copy of the text, which outlives the temporary table.
// With duplicate names the first row wins.
inline QString named(const char* name) {
  for (const Case& row : all()) {
    if (QLatin1String(row.name) == QLatin1String(name)) return row.markdown;
  }
  // An unknown name gives a null string, not a failure, so a caller has to notice the empty text
  // through its own checks.
  return {};
}

}  // namespace markdowncases
