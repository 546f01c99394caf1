/*
 * Tests the transcript data attached to a file: its defaults, the keys it writes, the types it
 * refuses and whether it survives a round trip. Literals or the files_page.json fixture go through
 * fromJson, and the result is compared field by field, or written with toJson and read again.
 * Optional parts that are unset are written as null, so the set of written keys does not depend on
 * the content. Summary segments are the exception to a lossless round trip, because their derived
 * types are not restored.
 */
#include "RecordTestSupport.h"

#include "services/models/TranscriptDataProps.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace app;
using records_test::expectReadOutcomes;
using records_test::fixtureData;
using records_test::obj;

namespace {

TEST(TranscriptDataProps, DefaultsAndWrittenKeys) {
  // Timestamps in this record stay text exactly as received; they are not turned into date
  // objects.
  const auto d = TranscriptDataProps::fromJson(obj(R"({"transcriptCompletedAt": "2024-05-01T10:00:00Z"})"));
  EXPECT_EQ(d.transcriptCompletedAt, QString("2024-05-01T10:00:00Z"));
  EXPECT_EQ(d, (TranscriptDataProps{.transcriptCompletedAt = QString("2024-05-01T10:00:00Z")}));
  const QJsonObject json = d.toJson();
  // Only one field was set, yet ten keys are written. QJsonObject returns its keys sorted, so the
  // expected list is alphabetical and a new field has to be inserted at its sorted place.
  EXPECT_EQ(json.keys(), (QStringList{"notes", "speakers", "transcript", "transcriptCompletedAt",
                                      "transcriptFailureReason", "transcriptProviderKey", "transcriptRequestedAt",
                                      "transcriptUrl", "vttSubtitlesProviderKey", "vttSubtitlesUrl"}));
  EXPECT_TRUE(json["transcript"].isNull());
  EXPECT_TRUE(json["speakers"].isNull());
}

TEST(TranscriptDataProps, ReadsTheTranscriptParts) {
  // The empty second segment and the empty record "e2" are kept and filled with defaults, so list
  // positions and map keys match the input.
  const auto t = file_data::Transcript::fromJson(obj(R"({
      "segments": [{"id": 1, "start": 12, "text": "hi", "speaker": "S1"}, {}],
      "history": [1, 2, "x"],
      "edit_records": {"e1": {"id": "e1", "action": "edit", "previous_state": [{"id": 1}]}, "e2": {}}})"));
  EXPECT_EQ(t.text, "");
  ASSERT_EQ(t.segments.size(), 2);
  EXPECT_EQ(t.segments[0].start, 12.0);
  EXPECT_EQ(t.segments[0].speaker, QString("S1"));
  EXPECT_EQ(t.segments[1].start, 0.0);
  EXPECT_EQ(t.segments[1].end, 0.0);
  EXPECT_EQ(t.segments[1].speaker, std::nullopt);
  // Missing compact and summary lists stay nullopt, which differs from an empty list; a missing
  // main segment list reads as empty and is written as [].
  EXPECT_EQ(t.compactSegments, std::nullopt);
  EXPECT_EQ(t.summarySegments, std::nullopt);
  // History entries of mixed types are turned into text: the number 1 becomes "1".
  EXPECT_EQ(t.history, (QStringList{"1", "2", "x"}));
  ASSERT_TRUE(t.editRecords);
  EXPECT_EQ(t.editRecords->value("e2").timestamp, 0);
  EXPECT_EQ(t.editRecords->value("e2").toJson()["timestamp"], 0);
  EXPECT_EQ(t.editRecords->value("e1").previousState, (QList<QJsonObject>{obj(R"({"id": 1})")}));

  const QJsonObject written = file_data::Transcript::fromJson(obj("{}")).toJson();
  EXPECT_EQ(written["segments"], QJsonArray());
  EXPECT_TRUE(written["compact_segments"].isNull());
  EXPECT_TRUE(written["summary_segments"].isNull());
  EXPECT_EQ(written.size(), 9);
}

TEST(TranscriptDataProps, WrongTypesFailTheRead) {
  // Segment times are strict here: a start of "1" is an error, unlike in the detail transcript,
  // where numeric text is accepted. The last row shows that null is accepted for these optional
  // parts, in contrast to a value of the wrong type.
  expectReadOutcomes(
      {
          {"speakers as list", R"({"speakers": []})", "speakers"},
          {"speaker as text", R"({"speakers": {"S1": "Ann"}})", "speakers.S1"},
          {"speaker name as number", R"({"speakers": {"S1": {"name": 1}}})", "speakers.S1.name"},
          {"note timestamp fractional", R"({"notes": [{"timestamp": 1.5}]})", "notes[0].timestamp"},
          {"notes as object", R"({"notes": {}})", "notes"},
          {"transcript as list", R"({"transcript": []})", "transcript"},
          {"segment start as text", R"({"transcript": {"segments": [{"start": "1"}]}})", "transcript.segments[0].start"},
          {"segment as number", R"({"transcript": {"segments": [1]}})", "transcript.segments[0]"},
          {"compact speaker as number", R"({"transcript": {"compact_segments": [{"speaker": 1}]}})",
           "transcript.compact_segments[0].speaker"},
          {"summary as object", R"({"transcript": {"summary_segments": {}}})", "transcript.summary_segments"},
          {"file version fractional", R"({"transcript": {"file_version": 1.5}})", "transcript.file_version"},
          {"edit record as list", R"({"transcript": {"edit_records": {"e": []}}})", "transcript.edit_records.e"},
          {"previous state entry as text", R"({"transcript": {"edit_records": {"e": {"previous_state": ["x"]}}}})",
           "transcript.edit_records.e.previous_state[0]"},
          {"requestedAt as number", R"({"transcriptRequestedAt": 5})", "transcriptRequestedAt"},
          {"all null", R"({"speakers": null, "notes": null, "transcript": null, "transcriptUrl": null})", nullptr},
      },
      [](const QJsonObject& json) { TranscriptDataProps::fromJson(json); });
}

TEST(TranscriptDataProps, RoundTripsTheFixtureTranscript) {
  const QJsonObject textData =
      fixtureData("files_page.json")["fileSystem"][0]["textData"].toObject();
  const auto d = TranscriptDataProps::fromJson(textData);
  // Stops the test if a part is missing, because the lines below dereference these optionals.
  ASSERT_TRUE(d.transcript && d.speakers && d.notes);
  EXPECT_EQ(d.speakers->keys(), (QStringList{"S1", "S2", "S3"}));
  EXPECT_EQ(d.transcript->summarySegments->size(), 2);
  EXPECT_EQ(TranscriptDataProps::fromJson(d.toJson()), d);
  // Going through real JSON text as well shows that numbers and nulls survive serializing and
  // parsing, not just the in-memory map.
  const QByteArray text = QJsonDocument(d.toJson()).toJson();
  EXPECT_EQ(TranscriptDataProps::fromJson(QJsonDocument::fromJson(text).object()), d);
  // Writing is stable: a second write after a read gives the same map as the first.
  EXPECT_EQ(TranscriptDataProps::fromJson(d.toJson()).toJson(), d.toJson());
}

TEST(TranscriptDataProps, SummarySegmentsWriteTheirOwnKeys) {
  file_data::Transcript t;
  Segment s;
  s.id = 1;
  s.speaker = "S2";
  file_data::CompactSegment c;
  c.id = 2;
  c.history = QStringList{"old"};
  // The list holds pointers to the base type, so toJson has to write each element by its actual
  // type. A plain element gets four keys, while Segment adds its speaker and CompactSegment adds
  // its history and a null speaker.
  t.summarySegments = QList<std::shared_ptr<const BaseSegment>>{
      std::make_shared<const BaseSegment>(0, 0.5, 1.5, "plain"), std::make_shared<const Segment>(s),
      std::make_shared<const file_data::CompactSegment>(c)};
  const QJsonArray written = t.toJson()["summary_segments"].toArray();
  EXPECT_EQ(written[0].toObject().keys(), (QStringList{"end", "id", "start", "text"}));
  EXPECT_EQ(written[1]["speaker"], "S2");
  EXPECT_EQ(written[2]["history"], QJsonArray{"old"});
  EXPECT_TRUE(written[2]["speaker"].isNull());
  // Read back, every summary element is a plain segment.
  const auto back = file_data::Transcript::fromJson(t.toJson());
  // Element 1 was written with speaker "S2"; the plain segment read back has just the four base
  // keys. That loss makes the two transcripts unequal. The fixture round trip above still holds
  // because its summary segments were plain from the first read.
  EXPECT_EQ(back.summarySegments->at(1)->toJson().size(), 4);
  EXPECT_FALSE(back == t);
}

}  // namespace
