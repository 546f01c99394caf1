/*
 * Pins the transcript rules: which segment and word are current at a playback position, how words
 * are assigned to rows and marked up, how speakers are labelled, and how transcripts are copied,
 * searched and formatted as text. The rule functions are called directly with small fixtures. The
 * Formatter tests instead load a file, segments and outputs into a SelectedVideoProvider and read
 * the text produced from it. Segment times are in milliseconds, word times and playback positions
 * for words in seconds.
 */
#include "TranscriptFixtures.h"
#include "IdleApiClient.h"

#include "features/selected_video/SelectedVideoProvider.h"
#include "features/transcript/ContentFormatter.h"
#include "features/transcript/SegmentItem.h"
#include "features/transcript/SegmentWords.h"
#include "features/transcript/SpeakerNames.h"
#include "features/transcript/TranscriptRules.h"
#include "services/models/Segment.h"
#include "theme.h"

#include <gtest/gtest.h>

using app::CompactSegment;
using app::SegmentWords;
using app::SpeakerNames;
using app::TranscriptRules;
using namespace transcripttest;

namespace {

TEST(ActiveSegment, FirstSegmentHoldingThePosition) {
  // The third and fourth segments overlap from 3000 to 4000, and there is a gap from 2000 to 2500,
  // so the table can tell list order from latest start and a gap from a neighbour.
  const QList<CompactSegment> segments{segment(1, 0, 1000, "a"), segment(2, 1000, 2000, "b"),
                                       segment(3, 2500, 4000, "c"), segment(4, 3000, 5000, "overlaps c")};
  struct Case {
    const char* name;
    qint64 ms;
    std::optional<qint64> id;
  };
  // A segment holds its start but not its end: at 1000 the first has ended and the second is
  // current. In a gap nothing is active, rather than the segment before it.
  const std::vector<Case> cases{
      {"start is inside", 0, 1},
      {"end is not inside, the next start is", 1000, 2},
      {"gap between segments", 2200, std::nullopt},
      {"overlap: first in list order", 3500, 3},
      {"after the overlap ends", 4500, 4},
      {"at the last end", 5000, std::nullopt},
      {"before the first", -1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TranscriptRules::activeSegmentId(segments, c.ms), c.id);
  }
}

TEST(CurrentWord, FollowsThePositionWithTheFirstWordsLead) {
  const CompactSegment fourWords = segment(7, 10000, 12000, "one two three four");
  // Simulation shares the segment's time equally among its words: 2 seconds over four words gives
  // 0.5 each, with starts at 10.0, 10.5, 11.0 and 11.5.
  const QList<app::Word> simulated = SegmentWords::simulate(fourWords);
  ASSERT_EQ(simulated.size(), 4);
  EXPECT_DOUBLE_EQ(simulated[2].start, 11.0);
  EXPECT_DOUBLE_EQ(simulated[3].end, 12.0);

  // The first word may become current slightly before it starts. These two lists lie on either
  // side of that lead: 0.03 s ahead is accepted, 0.2 s ahead is not.
  const QList<app::Word> early{word("Hi", 10.03, 10.5), word("there", 10.5, 11.0)};
  const QList<app::Word> late{word("Hi", 10.2, 10.5)};
  // "a" and "b" share a start, so a search for the last word started by 1.5 would land on "b"; the
  // rule wants the first of the equal ones.
  const QList<app::Word> sameStart{word("a", 1.0, 1.2), word("b", 1.0, 1.3), word("c", 2.0, 2.5)};
  struct Case {
    const char* name;
    QList<app::Word> words;
    double p;
    int index;
  };
  // A word's own end plays no part in the choice: it stays current through pauses until the next
  // word starts, and the last one stays current for good. An index of -1 means no word is current.
  const std::vector<Case> cases{
      {"third simulated word at 11.2 s", simulated, 11.2, 2},
      {"first simulated word at its start", simulated, 10.0, 0},
      {"last word stays current after the end", simulated, 13.0, 3},
      {"first word 0.03 s ahead is current", early, 10.0, 0},
      {"first word 0.2 s ahead is not", late, 10.0, -1},
      {"equal starts: the first of them", sameStart, 1.5, 0},
      {"word stays current until the next starts", sameStart, 1.9, 0},
      {"no words", {}, 1.0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SegmentWords::currentWordIndex(c.words, c.p), c.index);
  }
}

TEST(SegmentWordsOfARow, RecordedWordsBetweenThePreviousEndAndThisEnd) {
  // Unsorted on purpose: the holder sorts once.
  const SegmentWords words({word("next", 5.0, 5.5), word("gap", 3.5, 3.9), word("before", 2.9, 3.0),
                            word("in", 4.0, 4.5)});
  const CompactSegment row = segment(2, 4000, 5000, "gap in");
  const auto texts = [](const QList<app::Word>& ws) {
    QStringList out;
    for (const auto& w : ws) out << w.word;
    return out;
  };
  // A word in the gap after the row above belongs here; one at this end, to the next row.
  EXPECT_EQ(texts(words.forSegment(row, 3000, false)), (QStringList{"gap", "in"}));
  EXPECT_EQ(texts(words.forSegment(row, 3000, true)), (QStringList{"gap", "in"}))
      << "a translated row simulates from its own text";
  // Both modes give the same texts here, so the start time is what tells them apart: a simulated
  // "gap" begins with the row at 4.0, the recorded one at 3.5.
  EXPECT_EQ(words.forSegment(row, 3000, true)[0].start, 4.0);
  // Without a duration, or without any word in the text, there is nothing to spread, and the
  // result is empty rather than words of zero length.
  EXPECT_TRUE(SegmentWords::simulate(segment(3, 6000, 6000, "no time")).isEmpty());
  EXPECT_TRUE(SegmentWords::simulate(segment(3, 6000, 7000, "   ")).isEmpty());
}

TEST(SegmentText, WordLinksAndMarksWithoutSpaceBeforePunctuation) {
  const app::Theme& theme = app::lightTheme();
  // Index 2 makes "now" the current word. The first start, 1.0019 s, is 1001.9 ms, so rounding
  // would give 1002 in the link.
  const QString html = app::SegmentItem::wordsHtml({word("Go", 1.0019, 1.2), word(",", 1.2, 1.3), word("now", 1.3, 1.5)},
                                                   2, theme);
  EXPECT_TRUE(html.contains("href=\"1001\"")) << "seconds to whole milliseconds, truncated";
  EXPECT_FALSE(html.contains("</a> <a href=\"1200\"")) << "no space before the comma";
  EXPECT_TRUE(html.contains("</a> <a href=\"1300\""));
  EXPECT_TRUE(html.contains("background-color")) << "the current word is marked";

  struct Case {
    const char* name;
    QString text;
    QString query;
    QList<TranscriptRules::Range> marks;
  };
  // Each mark is a start and a length in the original text's UTF-16 units. In the third row
  // "İstanbul " takes 9 units, so "cat" starts at 9; in a lower-cased copy it would start at 10.
  const std::vector<Case> cases{
      {"any case", "Upload and UPLOAD", "upload", {{0, 6}, {11, 6}}},
      {"pattern characters are literal", "c++ or c.+", "c.+", {{7, 3}}},
      // Lower-casing "İ" makes two code units: positions taken from a lower-cased copy would drift.
      {"no drift after a letter that grows when lower-cased", "İstanbul cat", "cat", {{9, 3}}},
      {"no query", "text", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TranscriptRules::searchMarks(c.text, c.query), c.marks);
  }
  // The same drift would show in the markup as a highlight shifted by one letter, such as "at"
  // without its "c".
  EXPECT_TRUE(app::SegmentItem::searchHtml("İstanbul cat", "cat", theme).contains(">cat</span>"));
}

TEST(SpeakerLabels, RowsAndCopies) {
  // One id has a real name, one is named by its own raw id, and one has an empty name; the last
  // two count as unnamed.
  const auto file = fileWithSpeakers({{"SPEAKER_1", "Host"}, {"SPEAKER_4", "SPEAKER_4"}, {"SPEAKER_5", ""}});
  // The 3 is a value that is not text. It is passed over for that speaker alone, and the other
  // suggestions remain usable.
  const QList<QJsonObject> suggestions{QJsonObject{{"SPEAKER_9", 3}}, QJsonObject{{"SPEAKER_4", "Dana"}, {"X", "Ex"}}};
  struct Case {
    const char* name;
    std::optional<QString> id;
    QList<QJsonObject> suggestions;
    QString label;
  };
  // The rows give the order of the rules: a real name in the file, then a text suggestion, then
  // the id's number plus one, and for ids of another form the id itself. SPEAKER_9 has only an
  // unusable suggestion and so becomes Speaker 10.
  const std::vector<Case> rows{
      {"named in the file", "SPEAKER_1", suggestions, "Host"},
      {"raw name in the file: suggestion", "SPEAKER_4", suggestions, "Dana"},
      {"raw name, no suggestions", "SPEAKER_4", {}, "Speaker 5"},
      {"empty name, no suggestions", "SPEAKER_5", {}, "Speaker 6"},
      {"suggestion that is not text: next rules", "SPEAKER_9", suggestions, "Speaker 10"},
      {"other id from a suggestion", "X", suggestions, "Ex"},
      {"other id stays", "guest", suggestions, "guest"},
      {"no id", std::nullopt, {}, "SPEAKER"},
  };
  for (const auto& c : rows) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SpeakerNames::rowLabel(c.id, file, c.suggestions), c.label);
  }

  // The second override gives a raw id as the name. It must be ignored in favour of the file's
  // name, or a copy would show SPEAKER_2 instead of Host.
  const QMap<QString, QString> overrides{{"SPEAKER_3", "Lee"}, {"SPEAKER_1", "SPEAKER_2"}};
  struct CopyCase {
    const char* name;
    std::optional<QString> id;
    QString name_;
  };
  // Copies put overrides first and take no AI suggestions, so SPEAKER_4 is Speaker 5 here although
  // a row can show Dana. A missing id also reads differently: "Speaker" in copies, "SPEAKER" in
  // rows.
  const std::vector<CopyCase> copies{
      {"override", "SPEAKER_3", "Lee"},
      {"raw override counts as none", "SPEAKER_1", "Host"},
      {"raw name in the file", "SPEAKER_4", "Speaker 5"},
      {"unnamed id", "SPEAKER_7", "Speaker 8"},
      {"other id", "guest", "guest"},
      {"no id", std::nullopt, "Speaker"},
  };
  for (const auto& c : copies) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SpeakerNames::copyName(c.id, overrides, file), c.name_);
  }
}

TEST(SpeakerLabels, SuggestionsReadOnlyFromWellFormedData) {
  struct Case {
    const char* name;
    QString text;
    qsizetype count;
  };
  // The count is of maps in the list. One entry of the wrong type empties the whole result, even
  // though the map before it is good.
  const std::vector<Case> cases{
      {"speaker maps", R"({"speakers": [{"SPEAKER_0": "Dana"}, {"SPEAKER_1": "Lee"}]})", 2},
      {"broken JSON", R"({"speakers": [)", 0},
      {"no speakers list", R"({"prompts": []})", 0},
      {"an entry that is not an object", R"({"speakers": [{"SPEAKER_0": "Dana"}, 3]})", 0},
      {"no output", QString(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SpeakerNames::suggestions(outputs(c.text)).size(), c.count);
  }
}

TEST(SegmentTime, MinutesAndSecondsOrHours) {
  // Milliseconds are cut off, not rounded, so 999 is still 00:00. The hours part appears from
  // 3600000 on, and each part has two digits.
  const std::vector<std::pair<qint64, QString>> cases{{999, "00:00"},       {5000, "00:05"},      {61000, "01:01"},
                                                      {3599000, "59:59"},   {3600000, "01:00:00"}, {3723000, "01:02:03"}};
  for (const auto& [ms, text] : cases) EXPECT_EQ(TranscriptRules::formatSegmentTime(ms), text) << ms;
}

TEST(TranscriptCopy, HtmlAndPlainGoldens) {
  const QList<CompactSegment> segments{segment(1, 5000, 6000, "Fish & \"chips\" <b>", "SPEAKER_0"),
                                       segment(2, 3723000, 3724000, "It's fine", std::nullopt)};
  // The name holds an ampersand and single quotes to prove that names are escaped in HTML as well
  // as segment texts, and left as they are in plain text.
  const auto nameOf = [](const std::optional<QString>& id) { return id ? QStringLiteral("Tom & 'Jo'") : QStringLiteral("Speaker"); };
  EXPECT_EQ(TranscriptRules::copyHtml(segments, nameOf),
            "<div><p><strong>Tom &amp; &#39;Jo&#39;</strong> <span style=\"color: #666;\">00:05</span></p>"
            "<p>Fish &amp; &quot;chips&quot; &lt;b&gt;</p><br>"
            "<p><strong>Speaker</strong> <span style=\"color: #666;\">01:02:03</span></p><p>It&#39;s fine</p><br></div>");
  // In plain text a blank line parts the segments and nothing follows the last one, unlike the
  // HTML form, which ends each segment with a break.
  EXPECT_EQ(TranscriptRules::copyPlain(segments, nameOf),
            "Tom & 'Jo' 00:05\nFish & \"chips\" <b>\n\nSpeaker 01:02:03\nIt's fine");
  // Text that already looks escaped is escaped again, so a transcript containing "&lt;" shows
  // exactly those characters when pasted as HTML.
  EXPECT_EQ(TranscriptRules::htmlEscape("&lt;"), "&amp;lt;") << "the ampersand goes first";
}

TEST(TranscriptListing, SearchInAnyCaseAndTheStates) {
  const QList<CompactSegment> shown{segment(1, 0, 1, "Upload numbers"), segment(2, 1, 2, "imports"),
                                    segment(3, 2, 3, "UPLOADS")};
  EXPECT_EQ(TranscriptRules::listed(shown, "UPLOAD").size(), 2);
  EXPECT_EQ(TranscriptRules::listed(shown, "").size(), 3);
  using C = TranscriptRules::Content;
  // Without a transcript the first flag settles the result. Otherwise the third flag chooses a
  // message over the rows, and the second decides which message; the second flag alone does not
  // hide rows that exist.
  EXPECT_EQ(TranscriptRules::content(false, false, false), C::notAvailable);
  EXPECT_EQ(TranscriptRules::content(true, false, true), C::noMatches);
  EXPECT_EQ(TranscriptRules::content(true, true, true), C::translating);
  EXPECT_EQ(TranscriptRules::content(true, true, false), C::rows);
}

// Gives each test its own provider, and show replaces the provider's content, so a test can call
// it several times to check different inputs.
class Formatter : public ::testing::Test {
 protected:
  void show(const app::File& file, const QList<CompactSegment>& segments, const app::PostProcess& post = {}) {
    app::Transcript t;
    t.compactSegments = segments;
    provider.setSharedContentData(file, post, t);
  }
  // The provider takes the client's address, so the client is declared first: it is built before
  // the provider and destroyed after it.
  testsupport::IdleApiClient client;
  app::SelectedVideoProvider provider{&client};
};

TEST_F(Formatter, TranscriptLinesFromTheDetailSegmentsSortedAndRounded) {
  // Given out of order to prove sorting by start. Times round to the nearest second with halves
  // going up: 1499 gives 1, 1500 gives 2 and 65500 gives 66. Labels differ from the rows' rules:
  // an unnamed id stays raw, and an empty name is used as it is, leaving nothing before the colon.
  show(fileWithSpeakers({{"SPEAKER_1", "Host"}, {"S2", ""}}),
       {segment(3, 65500, 70000, "later", "SPEAKER_1"), segment(1, 1500, 2000, "half up", "SPEAKER_0"),
        segment(2, 1499, 1600, "under half", std::nullopt), segment(4, 80000, 81000, "empty name", "S2")});
  EXPECT_EQ(app::ContentFormatter::getTranscriptContent(provider),
            "[1] SPEAKER: under half\n\n[2] SPEAKER_0: half up\n\n[66] Host: later\n\n[80] : empty name");
}

TEST_F(Formatter, FileRecordSegmentsTruncatedInStoredOrderAndFixedTexts) {
  app::File file = fileWithSpeakers({{"S1", "Ann"}});
  app::file_data::Transcript own;
  app::Segment late;
  late.start = 61.2;
  late.text = "second";
  late.speaker = "S1";
  app::Segment early;
  early.start = 1.9;
  early.text = "first";
  own.segments = {late, early};
  file.textData->transcript = own;
  // No detail segments are passed, so the text comes from the transcript in the file record. Its
  // times are in seconds and are cut off, 61.2 to 61 and 1.9 to 1, and the stored order is kept,
  // later segment first.
  show(file, {});
  EXPECT_EQ(app::ContentFormatter::getTranscriptContent(provider), "[61] Ann: second\n\n[1] SPEAKER: first");

  // A transcript with no segments and a file with no transcript give different texts, so the two
  // cases must stay apart.
  file.textData->transcript->segments.clear();
  show(file, {});
  EXPECT_EQ(app::ContentFormatter::getTranscriptContent(provider), "No transcript segments available");
  show(app::File(), {});
  EXPECT_EQ(app::ContentFormatter::getTranscriptContent(provider), "No transcript available");
}

TEST_F(Formatter, ChaptersTextAndItsFallbacks) {
  // The starts cover three, one and two parts and a missing one. Empty notes and null notes differ
  // in the output: the empty one still adds its line break after the title, while the null one
  // adds nothing.
  const QString chapters = R"({"chapters": [
      {"title": "Intro", "notes": "Hello", "start": "1:02:03"},
      {"title": "Seconds", "notes": "", "start": "75"},
      {"title": "Minutes", "notes": "n", "start": "12:30"},
      {"title": "No start", "notes": null}]})";
  show(app::File(), {}, outputs(QString(), chapters));
  EXPECT_EQ(app::ContentFormatter::getChaptersContent(provider),
            "[01:02:03] Intro\nHello\n\n[1:15] Seconds\n\n\n[12:30] Minutes\nn\n\n[0:00] No start");
  struct Case {
    const char* name;
    QString text;
    QString result;
  };
  // Absent or empty chapters are a normal state with its own text; unreadable JSON, a bad start or
  // a wrong type gives the error text for the whole list.
  const std::vector<Case> cases{
      {"no output", QString(), "No chapters available"},
      {"empty list", R"({"chapters": []})", "No chapters available"},
      {"not JSON", "00:00 Intro", "Error retrieving chapters content"},
      {"start not a number", R"({"chapters": [{"start": "1:x"}]})", "Error retrieving chapters content"},
      {"title of another type", R"({"chapters": [{"title": 3}]})", "Error retrieving chapters content"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    show(app::File(), {}, outputs(QString(), c.text));
    EXPECT_EQ(app::ContentFormatter::getChaptersContent(provider), c.result);
  }
}

TEST(FormatterTimes, DurationsAndTimeTexts) {
  using app::ContentFormatter::formatDuration;
  using app::ContentFormatter::timeToSeconds;
  EXPECT_EQ(formatDuration(5), "0:05");
  EXPECT_EQ(formatDuration(750), "12:30");
  EXPECT_EQ(formatDuration(3599), "59:59");
  EXPECT_EQ(formatDuration(3600), "01:00:00");
  // 36309 is 10 hours, 5 minutes and 9 seconds. Below an hour the leading part has no padding, so
  // 5 gives 0:05; from an hour on each part has two digits.
  EXPECT_EQ(formatDuration(36309), "10:05:09");
  EXPECT_EQ(timeToSeconds("1:02:03"), 3723);
  EXPECT_EQ(timeToSeconds("75"), 75);
  EXPECT_EQ(timeToSeconds("1:2:3:4"), 1) << "more than three parts: the first alone";
  // Stricter than Chapter::seconds, which reads this text as 62: here a part that is not a whole
  // number gives no value, and so does an empty text.
  EXPECT_EQ(timeToSeconds("1:02.5"), std::nullopt);
  EXPECT_EQ(timeToSeconds(""), std::nullopt);
}

}  // namespace
