/*
 * Pins the chapter rules from parsing to display: reading chapters out of an AI response, turning
 * time texts into seconds, replacing speaker ids and aliases in text, building the copied text,
 * and searching and expanding the list. Most tests are tables of inputs and exact results, with
 * SCOPED_TRACE naming the failing row. Inputs come from the shared fixtures, which wrap raw
 * response texts the way the parsers expect them.
 */
#include "TranscriptFixtures.h"

#include "features/transcript/Chapter.h"
#include "features/transcript/ChapterRules.h"
#include "features/transcript/SpeakerNames.h"

#include <gtest/gtest.h>

using app::Chapter;
using app::ChapterExpansion;
using app::ChapterRules;
using app::SpeakerNames;
using namespace transcripttest;

namespace {

// Missing members get defaults and a null note reads as empty, so an empty object is still a valid
// chapter. A member of the wrong type is different: it discards the good chapters before it as
// well.
TEST(ChapterParse, DefaultsAndOneBadElementEmptiesTheList) {
  QString error;
  const auto chapters = Chapter::parseAll(
      outputs(QString(), R"({"chapters": [{"title": "A", "notes": null, "start": "05:30", "end": "06:00"}, {}]})"), &error);
  ASSERT_EQ(chapters.size(), 2);
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(chapters[0], (Chapter{"A", "", "05:30", QString("06:00")}));
  EXPECT_EQ(chapters[1], (Chapter{"", "", "00:00", std::nullopt}));

  struct Case {
    const char* name;
    QString text;
    bool logged;
  };
  // The flag separates damaged data, which must give a reason, from absent data, which gives an
  // empty list silently.
  const std::vector<Case> bad{
      {"element not an object", R"({"chapters": [{"title": "ok"}, "x"]})", true},
      {"member not a string", R"({"chapters": [{"title": "ok"}, {"start": 5}]})", true},
      {"invalid JSON", R"({"chapters": [)", true},
      {"no output", QString(), false},
      {"no chapters member", R"({"other": []})", false},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    QString why;
    EXPECT_TRUE(Chapter::parseAll(outputs(QString(), c.text), &why).isEmpty());
    EXPECT_EQ(!why.isEmpty(), c.logged);
  }
}

TEST(ChapterTimes, SecondsHighlightAndTheFallback) {
  EXPECT_EQ(Chapter::seconds("1:02:03"), 3723);
  EXPECT_EQ(Chapter::seconds("75"), 75);
  // With more than three parts only the first one counts, so this is 1 second and not a longer
  // time.
  EXPECT_EQ(Chapter::seconds("1:2:3:4"), 1);
  EXPECT_EQ(Chapter::seconds("1:02.5"), 62) << "a part that is not whole reads by its leading digits";
  EXPECT_EQ(Chapter::seconds("soon"), 0);
  // A chapter holds its start second but not its end second, so at 20 the highlight passes from
  // the bounded chapter to the open one without both being lit.
  const Chapter bounded{"", "", "00:10", QString("00:20")};
  const Chapter open{"", "", "00:20", std::nullopt};
  EXPECT_FALSE(bounded.holds(9));
  EXPECT_TRUE(bounded.holds(10));
  EXPECT_FALSE(bounded.holds(20));
  EXPECT_TRUE(open.holds(20));
  EXPECT_TRUE(open.holds(100000)) << "without an end, highlighted to the end";
}

TEST(ChapterSpeakerNames, NamesAliasesAndTheNumberRule) {
  // SPEAKER_3 has a name full of regular expression replacement signs, and SPEAKER_4 is named by
  // its own raw id, which must count as having no name.
  const auto file = fileWithSpeakers({{"SPEAKER_1", "Host"}, {"SPEAKER_3", "Odd \\1 $& name"}, {"SPEAKER_4", "SPEAKER_4"}});
  // The stray 4 is not a speaker map; the aliases in the entry before it must still work, as the
  // "Alex opened" row shows.
  const auto post = outputs(R"({"speakers": [{"SPEAKER_1": "Alex", "SPEAKER_9": "Zed"}, 4]})");
  struct Case {
    const char* name;
    QString text;
    QString out;
  };
  // An unnamed id is shown with its number plus one, so SPEAKER_07 becomes Speaker 8. An alias is
  // replaced only when its id has a name in the file: Alex belongs to SPEAKER_1 and becomes Host,
  // while SPEAKER_9 has none and Zed stays.
  const std::vector<Case> cases{
      {"named and numbered", "SPEAKER_1 and SPEAKER_2 agree", "Host and Speaker 3 agree"},
      {"leading zeros", "SPEAKER_07 spoke", "Speaker 8 spoke"},
      {"whole words only", "SPEAKER_10 and XSPEAKER_1 and SPEAKER_1x", "Speaker 11 and XSPEAKER_1 and SPEAKER_1x"},
      {"back-reference signs stay literal", "SPEAKER_3 said", "Odd \\1 $& name said"},
      {"the AI's alias of a named speaker", "Alex opened", "Host opened"},
      {"an alias of an unnamed speaker stays", "Zed closed", "Zed closed"},
      {"a raw name counts as none", "SPEAKER_4 left", "Speaker 5 left"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SpeakerNames::replaceInText(c.text, file, post), c.out);
  }
  // Broken aliases: a warning, and the file's names still apply.
  EXPECT_EQ(SpeakerNames::replaceInText("SPEAKER_1 and SPEAKER_2", file, outputs("not json")), "Host and Speaker 3");
}

TEST(ChapterSpeakerNames, ManySpeakersAndOverlappingNamesInOneTable) {
  QMap<QString, QString> names;
  for (int i = 0; i < 10000; ++i) names.insert(QStringLiteral("SPEAKER_%1").arg(i), QStringLiteral("Person %1").arg(i));
  const auto file = fileWithSpeakers(names);
  // The AI's labels: one is a longer form of another, both of named speakers.
  const auto post = outputs(R"({"speakers": [{"SPEAKER_1": "Ann", "SPEAKER_2": "Ann Lee"}]})");
  // One Replacer serves all rows, and each result is compared with the one-shot replaceInText, so
  // the two ways must agree.
  const SpeakerNames::Replacer names2(file, post);
  struct Case {
    const char* name;
    QString text;
    QString out;
  };
  // "Ann" is the start of "Ann Lee". Trying it first would turn "Ann Lee" into "Person 1 Lee"
  // instead of "Person 2".
  const std::vector<Case> cases{
      {"first and last of ten thousand", "SPEAKER_0 asked SPEAKER_9999", "Person 0 asked Person 9999"},
      {"the longer label wins where both start", "Ann Lee and Ann", "Person 2 and Person 1"},
      {"a label inside a word stays", "Annual review", "Annual review"},
      {"unknown raw ids are numbered", "SPEAKER_10000 joined", "Speaker 10001 joined"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names2.apply(c.text), c.out);
    EXPECT_EQ(SpeakerNames::replaceInText(c.text, file, post), c.out);
  }
}

TEST(ChapterCopy, OneChapterAndAllGoldens) {
  // The text mapping passed to the copy functions; identity here, so the goldens show only layout,
  // time format and escaping.
  const auto same = [](const QString& t) { return t; };
  const Chapter a{"Q&A <live>", "Fish & \"chips\"", "1:02:03", std::nullopt};
  const Chapter b{"Wrap-up", "", "", std::nullopt};
  EXPECT_EQ(ChapterRules::copyPlain(a, same), "Q&A <live> (01:02:03):\nFish & \"chips\"");
  EXPECT_EQ(ChapterRules::copyHtml(b, same),
            "<p><strong>Wrap-up</strong> <span style=\"color: #666;\">(0:00)</span></p><p></p>");
  // Chapters are parted by a blank line. The trailing newline comes from the second chapter's
  // empty notes, as the line break after the heading is kept.
  EXPECT_EQ(ChapterRules::copyAllPlain({a, b}, same), "Q&A <live> (01:02:03):\nFish & \"chips\"\n\nWrap-up (0:00):\n");
  // Here each chapter is followed by a break, the last one included, whereas copyHtml for a single
  // chapter adds none. Title and notes are both escaped.
  EXPECT_EQ(ChapterRules::copyAllHtml({a, b}, same),
            "<div><p><strong>Q&amp;A &lt;live&gt;</strong> <span style=\"color: #666;\">(01:02:03)</span></p>"
            "<p>Fish &amp; &quot;chips&quot;</p><br>"
            "<p><strong>Wrap-up</strong> <span style=\"color: #666;\">(0:00)</span></p><br></div>");
}

TEST(ChapterList, SearchAndExpandAll) {
  const QList<Chapter> chapters{{"Upload", "numbers", "0:00", {}}, {"Imports", "slow LINKS", "0:41", {}},
                                {"Next", "links first", "1:10", {}}};
  EXPECT_EQ(ChapterRules::shown(chapters, "links"), (QList<int>{1, 2}));
  // The query spans the end of the title and the start of the notes, so it matches only if both
  // are searched as one joined text.
  EXPECT_EQ(ChapterRules::shown(chapters, "upload numbers"), (QList<int>{0})) << "title, a space, the notes";
  EXPECT_EQ(ChapterRules::shown(chapters, ""), (QList<int>{0, 1, 2}));

  // The arguments of toggleAll are the shown indexes and the total number of chapters. Collapsing
  // depends on the allExpanded flag and not on whether the shown rows happen to be open, so the
  // order of the calls below matters.
  ChapterExpansion e;
  // During a search the action only expands what is shown...
  e.toggleAll({1, 2}, 3);
  EXPECT_TRUE(e.isExpanded(1) && e.isExpanded(2) && !e.isExpanded(0));
  EXPECT_FALSE(e.allExpanded());
  e.toggleAll({1, 2}, 3);
  EXPECT_TRUE(e.isExpanded(1)) << "no collapse while the flag is clear";
  // ...and without a search it sets the flag once all are open.
  e.toggleAll({0, 1, 2}, 3);
  EXPECT_TRUE(e.allExpanded());
  e.toggle(1, 3);
  EXPECT_FALSE(e.allExpanded()) << "collapsing one clears the flag";
  e.toggleAll({0, 1, 2}, 3);
  EXPECT_TRUE(e.isExpanded(1) && e.allExpanded()) << "the next expand-all opens the rest";
  // The flag is set by now, so the same call that expanded everything before collapses it.
  e.toggleAll({0, 1, 2}, 3);
  EXPECT_FALSE(e.isExpanded(0) || e.isExpanded(1) || e.isExpanded(2));
  // With a total of one, opening index 0 makes the open count equal the total, which sets the flag
  // without toggleAll.
  e.toggle(0, 1);
  EXPECT_TRUE(e.allExpanded()) << "tapping the last closed chapter open sets the flag";
}

}  // namespace
