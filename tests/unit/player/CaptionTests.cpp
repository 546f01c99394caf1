/*
 * Checks how timed words are cut into caption slices, which slice belongs to a playback time, and
 * which word the caption widget marks and paints. Times are in seconds, and small helpers build
 * word lists from them. The cutting tests go through generateSlices(), while the lookup and widget
 * tests build their slices directly with CaptionSlice::of(), so they do not depend on the cutting
 * rules. The last test renders the widget and looks for the highlight colour in its pixels.
 */
#include "features/player/CaptionSlicer.h"
#include "features/player/HighlightedCaption.h"
#include "widgets/ThemeController.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

namespace {

using app::CaptionSlice;
using app::CaptionSlicer;
using app::Word;

QList<Word> words(std::initializer_list<std::pair<double, double>> times) {
  QList<Word> out;
  int i = 0;
  for (auto [s, e] : times) out << Word{QStringLiteral("w%1").arg(i++), s, e};
  return out;
}

// One word every 0.5 s, each 0.4 s long. The pauses are only 0.1 s, so nothing but the word count
// can cause a cut.
QList<Word> evenly(int n) {
  QList<Word> out;
  for (int i = 0; i < n; ++i) out << Word{QStringLiteral("w%1").arg(i), i * 0.5, i * 0.5 + 0.4};
  return out;
}

std::vector<int> sizes(const QList<CaptionSlice>& slices) {
  std::vector<int> out;
  for (const auto& s : slices) out.push_back(int(s.words.size()));
  return out;
}

// A pause must exceed 1.0 s to cut: 0.9 to 2.0 does, 0.9 to 1.9 does not. A slice also ends at ten
// words. A last word that would stand alone joins the slice before it, even across a pause or over
// the limit, so 21 words give 10 and 11. Words with a negative start or end are dropped first.
TEST(CaptionSlicer, CutsAtPausesAndTenWordsAndTheLastWordJoins) {
  struct Case {
    const char* name;
    QList<Word> words;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {"pause of 1.1 s breaks", words({{0.0, 0.4}, {0.5, 0.9}, {2.0, 2.4}, {2.5, 2.9}}), {2, 2}},
      {"pause of exactly 1.0 s does not", words({{0.0, 0.4}, {0.5, 0.9}, {1.9, 2.3}, {2.5, 2.9}}), {4}},
      {"last word joins across a pause", words({{0.0, 0.4}, {0.5, 0.9}, {2.0, 2.4}}), {3}},
      {"25 words", evenly(25), {10, 10, 5}},
      {"21 words: the last joins the second", evenly(21), {10, 11}},
      {"one word", words({{1.0, 1.5}}), {1}},
      {"nothing", {}, {}},
      {"only negative times", words({{-1.0, 0.5}, {0.2, -0.1}}), {}},
      // The dropped word does not count: the pause runs from 0.9 to 2.0.
      {"negative word dropped, pause measured to the kept one",
       words({{0.0, 0.4}, {0.5, 0.9}, {-1.0, 1.5}, {2.0, 2.4}, {2.5, 2.9}}), {2, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sizes(CaptionSlicer::generateSlices(c.words)), c.expected) << c.name;
  }
}

// The 1.1 s pause after "there" makes the cut. Two words follow it, so the rule for a single last
// word does not merge the slices again.
TEST(CaptionSlicer, SliceCarriesTextAndTimesOfItsWords) {
  QList<Word> w = {{"Hello", 0.0, 0.4}, {"there", 0.5, 0.9}, {"again", 2.0, 2.4}, {"friend", 2.5, 2.9}};
  const auto slices = CaptionSlicer::generateSlices(w);
  ASSERT_EQ(slices.size(), 2);
  EXPECT_EQ(slices[0].text, "Hello there");
  EXPECT_DOUBLE_EQ(slices[0].startTime, 0.0);
  EXPECT_DOUBLE_EQ(slices[0].endTime, 0.9);
  EXPECT_EQ(slices[1].text, "again friend");
  EXPECT_DOUBLE_EQ(slices[1].startTime, 2.0);
}

// A slice stays a little after its end and appears a little before its start. At 1.1 the first
// still holds, 0.2 s after its end; at 1.3 the next is only 0.25 s away and takes over, although
// 0.25 s after the last slice, with nothing following, the old one would still show.
TEST(CaptionSlicer, CurrentSliceLingersAndShowsEarly) {
  // Slices 0.0-0.9 and 1.55-2.4: 0.65 s apart, so both rules meet between them.
  const QList<CaptionSlice> slices = {CaptionSlice::of(words({{0.0, 0.4}, {0.5, 0.9}})),
                                      CaptionSlice::of(words({{1.55, 1.9}, {2.0, 2.4}}))};
  struct Case {
    const char* name;
    double t;
    int expected;  // index, -1 none
  };
  const std::vector<Case> cases = {
      {"inside the first", 0.3, 0},
      {"0.2 s after the first ends", 1.1, 0},
      {"0.4 s after the first, 0.25 before the next", 1.3, 1},
      {"0.5 s before any slice", -0.5, -1},
      {"0.25 s before the first", -0.25, 0},
      {"long after the last", 3.0, -1},
      {"0.25 s after the last ends", 2.65, 1},
  };
  for (const auto& c : cases) {
    const auto got = CaptionSlicer::getCurrentSlice(slices, c.t);
    if (c.expected < 0) {
      EXPECT_FALSE(got) << c.name;
    } else {
      // Stops the test here if there is no slice, since the next line dereferences it.
      ASSERT_TRUE(got) << c.name;
      EXPECT_DOUBLE_EQ(got->startTime, slices[c.expected].startTime) << c.name;
    }
  }
  EXPECT_FALSE(CaptionSlicer::getCurrentSlice({}, 1.0));
}

// Both ends of a word belong to it: 0.0 marks the first word, and 1.4 still marks the third.
// Between words, as at 0.45 or 1.5, the result is -1 and not the word before.
TEST(HighlightedCaption, MarksTheSpokenWordAndNoneInAPause) {
  const CaptionSlice slice = CaptionSlice::of(words({{0.0, 0.4}, {0.5, 0.9}, {1.0, 1.4}, {1.6, 2.0}, {2.1, 2.5}}));
  app::HighlightedCaption caption;
  const std::vector<std::pair<double, int>> cases = {
      {0.0, 0}, {0.7, 1}, {1.4, 2}, {1.5, -1}, {2.5, 4}, {0.45, -1}, {3.0, -1}};
  for (auto [t, expected] : cases) {
    caption.setCaption(slice, t);
    EXPECT_EQ(caption.currentWord(), expected) << "at " << t;
  }
}

TEST(HighlightedCaption, DrawsNothingWithoutTextAndStaysWithin600) {
  app::HighlightedCaption caption;
  caption.setCaption(std::nullopt, 0);
  EXPECT_TRUE(caption.boxSizeFor(800).isEmpty());
  // A word made of spaces counts as no text, so no empty box is drawn for it.
  caption.setCaption(CaptionSlice::of({Word{"  ", 0, 1}}), 0.5);
  EXPECT_TRUE(caption.isEmpty());
  EXPECT_TRUE(caption.boxSizeFor(800).isEmpty());

  QList<Word> many;
  for (int i = 0; i < 11; ++i) many << Word{QStringLiteral("conversation%1").arg(i), i * 1.0, i + 0.5};
  // 2.2 lies in the third word, which runs from 2.0 to 2.5, so the picture below has a marked
  // word.
  caption.setCaption(CaptionSlice::of(many), 2.2);
  const QSize wide = caption.boxSizeFor(2000);
  EXPECT_LE(wide.width(), app::HighlightedCaption::kMaxWidth);
  EXPECT_GT(wide.height(), 30) << "long text wraps onto several lines";
  EXPECT_LE(caption.boxSizeFor(300).width(), 300);

  // The marked word is painted on the primary colour: pixels of it appear.
  caption.resize(wide);
  const QImage shot = caption.grab().toImage();
  const QColor primary = app::ThemeController::current().colors.primary;
  // Only exact matches count, so blended edge pixels are left out. More than 20 hits are asked
  // for, which a few stray pixels would not reach.
  int hits = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) hits += QColor(shot.pixel(x, y)) == primary ? 1 : 0;
  EXPECT_GT(hits, 20);
}

}  // namespace
