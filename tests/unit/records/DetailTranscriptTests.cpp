/*
 * Pins down how transcript and chat records are read from JSON, written back, copied and hashed.
 * Reading tests pass literals through obj to a fromJson and compare fields, or hand a table to
 * expectReadOutcomes, which checks the path of the expected error. Segment and word times are
 * lenient and fall back to usable values, while ids, texts, flags and edit dates are strict. For
 * segments the reader and the writer use different keys, so they are not inverses.
 */
#include "RecordTestSupport.h"

#include "services/models/Chat.h"
#include "services/models/GetFileResponse.h"
#include "services/models/Transcript.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>

using namespace app;
using records_test::expectReadOutcomes;
using records_test::obj;

namespace {


// The same JSON goes through two readers: CompactSegment stores whole milliseconds, Word keeps
// seconds as doubles. A start of 1.2345 is 1234.5 ms and comes out as 1235, while the word still
// holds 1.2345.
TEST(DetailTimes, SegmentsReadSecondsIntoRoundedMillisecondsAndWordsKeepSeconds) {
  struct Case {
    const char* name;
    const char* json;  // "start" and "end" only
    qint64 startMs, endMs;
    double startS, endS;
  };
  // Times that give no finite number count as 0. An end before its start is raised to the start,
  // so 5 and 4 give 5000 and 5000. For 1e300 the segment falls back to 0 because the milliseconds
  // do not fit a qint64; the word keeps the value, which a double can hold.
  const std::vector<Case> cases{
      {"number and text", R"({"start": 1.2345, "end": "2"})", 1235, 2000, 1.2345, 2.0},
      {"half rounds away from zero", R"({"start": 12.3456, "end": 0.0005})", 12346, 12346, 12.3456, 12.3456},
      {"null start", R"({"start": null, "end": 3})", 0, 3000, 0.0, 3.0},
      {"absent both", R"({})", 0, 0, 0.0, 0.0},
      {"unparsable text", R"({"start": "abc", "end": 1})", 0, 1000, 0.0, 1.0},
      {"text with a fraction", R"({"start": "7.5", "end": "7.5"})", 7500, 7500, 7.5, 7.5},
      {"end before start is clamped", R"({"start": 5, "end": 4})", 5000, 5000, 5.0, 5.0},
      {"another type", R"({"start": [1], "end": {"s": 2}})", 0, 0, 0.0, 0.0},
      {"too large for milliseconds", R"({"start": 1e300, "end": 1e300})", 0, 0, 1e300, 1e300},
      {"infinite text", R"({"start": "inf", "end": "-inf"})", 0, 0, 0.0, 0.0},
      {"not a number text", R"({"start": "nan", "end": "NaN"})", 0, 0, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto segment = CompactSegment::fromJson(obj(c.json));
    EXPECT_EQ(segment.startTime, c.startMs);
    EXPECT_EQ(segment.endTime, c.endMs);
    const auto word = Word::fromJson(obj(c.json));
    EXPECT_DOUBLE_EQ(word.start, c.startS);
    EXPECT_DOUBLE_EQ(word.end, c.endS);
    EXPECT_GE(word.end, word.start);
  }
}

TEST(DetailTranscript, StrictFieldsFailTheRead) {
  // Rows hold a name, the JSON and the path of the expected error; nullptr means the read must
  // succeed. Paths join keys with dots and put list positions in brackets.
  expectReadOutcomes(
      {
          {"fractional segment id", R"({"compact_segments": [{"id": 1.5}]})", "compact_segments[0].id"},
          {"segment text as number", R"({"compact_segments": [{"text": 3}]})", "compact_segments[0].text"},
          {"segment speaker as number", R"({"compact_segments": [{"speaker": 2}]})", "compact_segments[0].speaker"},
          {"isEdited as text", R"({"compact_segments": [{"isEdited": "yes"}]})", "compact_segments[0].isEdited"},
          {"words as a map", R"({"words": {"0": {}}})", "words"},
          {"word as text", R"({"words": [{"word": 1}]})", "words[0].word"},
          {"confidence as text", R"({"words": [{"confidence": "high"}]})", "words[0].confidence"},
          {"createdAt not a date", R"({"edit_records": {"3": {"createdAt": "noon"}}})", "edit_records.3.createdAt"},
          {"lenient times never fail", R"({"compact_segments": [{"start": true, "end": "x"}], "words": [{"start": []}]})",
           nullptr},
      },
      [](const QJsonObject& json) { Transcript::fromJson(json); });
}

TEST(DetailTranscript, EditRecordsKeepTheirKeysAndNullEntriesBecomePlaceholders) {
  // Taken before the read, so the placeholder's creation time can be bracketed between two clock
  // readings.
  const qint64 before = QDateTime::currentMSecsSinceEpoch();
  const auto t = Transcript::fromJson(obj(R"({"edit_records": {"9": {"id": "e9", "segmentId": "9", "text": "x",
      "createdAt": "2024-03-04T10:35:00.123Z", "userId": "u1"}, "17": null}})"));
  // Keys sort as text, not as numbers, so "17" comes before "9".
  EXPECT_EQ(t.editRecords.keys(), (QStringList{"17", "9"}));
  const SegmentEditRecord placeholder = t.editRecords.value("17");
  // A null entry has no data of its own: the segment id is taken from the map key and the id stays
  // empty.
  EXPECT_EQ(placeholder.segmentId, "17");
  EXPECT_EQ(placeholder.id, "");
  const qint64 created = placeholder.createdAt.toQDateTime().toMSecsSinceEpoch();
  EXPECT_GE(created, before);
  EXPECT_LE(created, QDateTime::currentMSecsSinceEpoch()) << "the current local time";
  EXPECT_FALSE(placeholder.createdAt.isUtc());
  const SegmentEditRecord stored = t.editRecords.value("9");
  EXPECT_EQ(stored.userId, "u1");
  EXPECT_EQ(stored.userName, std::nullopt);
  EXPECT_EQ(stored.createdAt.toQDateTime().toUTC(), QDateTime::fromString("2024-03-04T10:35:00.123Z", Qt::ISODateWithMs));
}

TEST(DetailTranscript, EmptyMapIsTheEmptyTranscriptAndTheWriterUsesItsOwnKeys) {
  EXPECT_EQ(Transcript::fromJson(QJsonObject()), Transcript::empty());

  Transcript t;
  t.compactSegments = {CompactSegment{4, "Hi", 1500, 2250, "S1", true}};
  t.words = {Word{"Hi", 1.5, 2.25, std::nullopt, "S1"}};
  t.selectedSpeakerId = "S1";
  const QJsonObject json = t.toJson();
  // Milliseconds under startTime/endTime: the chat's formatter reads seconds from the service form instead.
  EXPECT_EQ(json["compactSegments"][0].toObject(),
            obj(R"({"id": 4, "text": "Hi", "startTime": 1500, "endTime": 2250, "speakerId": "S1", "isEdited": true})"));
  // An unset confidence is written as an explicit null, not left out, and word times stay in
  // seconds.
  EXPECT_EQ(json["words"][0].toObject(),
            obj(R"({"word": "Hi", "start": 1.5, "end": 2.25, "confidence": null, "speaker": "S1"})"));
  EXPECT_EQ(json["selectedSpeakerId"], "S1");
  // The written form read back has no segments: the reader takes "compact_segments".
  const Transcript back = Transcript::fromJson(json);
  EXPECT_TRUE(back.compactSegments.isEmpty());
  // Words use the same key and unit in both directions, so they survive the round trip.
  EXPECT_EQ(back.words, t.words);
  // ...and a written segment loses its speaker when read back.
  EXPECT_EQ(CompactSegment::fromJson(t.compactSegments[0].toJson()).speakerId, std::nullopt);
}

TEST(DetailChat, CopyKeepsSuggestionsAndJobsHashFollowsEquality) {
  const Chat empty;
  EXPECT_EQ(empty.status, RequestStatus::idle);
  EXPECT_TRUE(empty.sessionId.isEmpty());
  const Chat withSuggestions{RequestStatus::succeeded, {Suggestion{"T", "P"}}, {}, ChatView::compact, "s1"};
  // The new messages, session id and status come from the arguments; suggestions and view are
  // carried over from the source chat.
  const Chat copy = withSuggestions.copyWith({ChatMessage{"user", "hi"}}, "s2", RequestStatus::pending);
  EXPECT_EQ(copy, (Chat{RequestStatus::pending, {Suggestion{"T", "P"}}, {ChatMessage{"user", "hi"}}, ChatView::compact, "s2"}));

  EXPECT_EQ(qHash(Jobs{.transcribe = "done"}), qHash(Jobs{.transcribe = "done"}));
  // Empty text and no text are different states. The hash must also tell fields apart, so "x" in
  // chat differs from "x" in summary.
  EXPECT_NE(qHash(Jobs{.transcribe = ""}), qHash(Jobs{}));
  EXPECT_NE(qHash(Jobs{.chat = "x"}), qHash(Jobs{.summary = "x"}));
}

}  // namespace
