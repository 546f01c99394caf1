/*
 * Checks the functions that bring citation markers to the canonical [→](number) form. A table
 * drives the complete cleanup, and a second test calls the three steps separately, so a failure
 * there shows which step changed.
 */
#include "features/templates/CitationUtils.h"

#include <gtest/gtest.h>

namespace {

using namespace app::CitationUtils;

struct Case {
  const char* name;
  QString input;
  QString expected;
};

TEST(CitationUtils, CleanupTurnsEveryVariantIntoTheCanonicalForm) {
  const std::vector<Case> cases = {
      {"period after citation", u"Sentence [→](42)."_qs, u"Sentence.[→](42)"_qs},
      {"list of times", u"[→](121, 133)"_qs, u"[→](121)[→](133)"_qs},
      {"title and at", u"[→](Meeting Recording@42)"_qs, u"[→](42)"_qs},
      {"title, at, decimal, square close", u"[→](Title@42.7]"_qs, u"[→](42)"_qs},
      {"decimal", u"[→](42.5)"_qs, u"[→](42)"_qs},
      {"decimal, square close", u"[→](121.32]"_qs, u"[→](121)"_qs},
      {"square close", u"[→](42]"_qs, u"[→](42)"_qs},
      {"no parentheses", u"[→]755"_qs, u"[→](755)"_qs},
      {"square brackets", u"[→][755]"_qs, u"[→](755)"_qs},
      {"decimal in a list", u"[→](12.5, 14)"_qs, u"[→](12)[→](14)"_qs},
      {"list closed by a square bracket", u"See [→](3, 4.9]"_qs, u"See[→](3)[→](4)"_qs},
      {"no citation", u"Plain text. (42) [x](1)"_qs, u"Plain text. (42) [x](1)"_qs},
      {"empty", QString(), QString()},
      {"citation at a line start joins the line above", u"End of line\n[→](42) next"_qs, u"End of line[→](42) next"_qs},
      {"spaces and line breaks before", u"a \t\n [→](7)"_qs, u"a[→](7)"_qs},
      {"canonical text unchanged", u"Point one.[→](42) Point two[→](121)"_qs, u"Point one.[→](42) Point two[→](121)"_qs},
  };
  for (const Case& c : cases) {
    // The row name is streamed because every row reports from this line, and EXPECT lets the later
    // rows run after a failure.
    EXPECT_EQ(cleanupCitations(c.input), c.expected) << c.name;
  }
}

TEST(CitationUtils, EachStepDoesOnlyItsOwnPart) {
  EXPECT_EQ(fixMalformedCitations(u"x [→](42.5)."_qs), u"x [→](42)."_qs);
  EXPECT_EQ(cleanCitationSpacing(u"x [→](42)."_qs), u"x[→](42)."_qs);
  // Swapping alone leaves the space where it was, now in front of the period. The spacing step
  // removes whitespace directly before a marker, so in the cleanup it has to run before the swap
  // to give "x.[→](42)".
  EXPECT_EQ(swapPeriodsAndCitations(u"x [→](42)."_qs), u"x .[→](42)"_qs);
  // The spacing step runs after the list is split: adjacent citations.
  EXPECT_EQ(fixMalformedCitations(u"[→](1,2)"_qs), u"[→](1) [→](2)"_qs);
  EXPECT_TRUE(fixMalformedCitations(QString()).isEmpty());
}

}  // namespace
