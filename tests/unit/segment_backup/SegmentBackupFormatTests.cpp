/*
 * Checks the JSON form of a backup's record in both directions, without touching the disk. One
 * test writes a record and reads it back, one applies a single change at a time to a valid record
 * to fix what the reader accepts, and one covers the segment count and the file names derived from
 * an index. A record that breaks a rule is refused as a whole: the reader returns no value instead
 * of a half-filled record.
 */
#include "runner/backup/SegmentBackupMetadata.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

using runner::FMP4SegmentInfo;
using runner::SegmentBackupMetadata;
using runner::SegmentBackupRecordingType;

namespace {

// The base that each reading case changes. Its unknown key "extra" must be ignored, since the
// unchanged record has to be readable.
QJsonObject validRecord() {
  return QJsonDocument::fromJson(R"({"id":"0F8E1C2A-1111-4222-8333-944455556666","fileId":"file-9",
    "teamId":"t","folderId":"f","fileName":"Standup","recordingType":"audioOnly","contentType":"audio/x-m4a",
    "segments":[{"index":-1,"type":"init","size":812},{"index":0,"type":"media","size":4096}],
    "createdAt":"2026-03-01T14:05:09Z","lastModified":"2026-03-01T14:06:19Z","extra":true})")
      .object();
}

TEST(SegmentBackupMetadata, WritesAndReadsBackTheRecordWithWholeSecondsAndNoFileIdUntilThereIsOne) {
  SegmentBackupMetadata m;
  m.id = QStringLiteral("0F8E1C2A-1111-4222-8333-944455556666");
  m.teamId = QStringLiteral("team");
  m.folderId = QStringLiteral("folder");
  m.fileName = QStringLiteral("Weekly sync");
  m.recordingType = SegmentBackupRecordingType::video;
  m.contentType = QStringLiteral("video/mp4");
  // The second size does not fit in 32 bits, so it shows that sizes keep their full value through
  // the JSON.
  m.segments = {{-1, QStringLiteral("init"), 900}, {0, QStringLiteral("media"), 123456789012}};
  // The 870 ms are there to be lost: 14:05:09.870 is written as 14:05:09, cut and not rounded up
  // to 10.
  m.createdAt = QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9, 870), Qt::UTC);
  m.lastModified = m.createdAt.addSecs(10);

  const QByteArray json = m.toJson();
  // Without a file id the key is left out altogether, not written as null; the reader accepts both
  // forms.
  EXPECT_FALSE(json.contains("fileId"));
  EXPECT_FALSE(json.contains('\n'));
  EXPECT_TRUE(json.contains(R"("createdAt":"2026-03-01T14:05:09Z")")) << json.constData();

  auto back = SegmentBackupMetadata::fromJson(json);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->fileId);
  EXPECT_EQ(back->createdAt, QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9), Qt::UTC));
  EXPECT_EQ(back->segments, m.segments);
  EXPECT_EQ(back->recordingType, SegmentBackupRecordingType::video);

  // Once an id is set it has to survive the same round trip.
  m.fileId = QStringLiteral("file-1");
  back = SegmentBackupMetadata::fromJson(m.toJson());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->fileId, QStringLiteral("file-1"));
}

TEST(SegmentBackupMetadata, ReadingRules) {
  struct Case {
    const char* name;
    // Edits a fresh copy of the valid record, so a case fails or passes for this one change only.
    std::function<void(QJsonObject&)> change;
    bool readable;
    std::optional<QString> fileId;
  };
  // An optional field may be missing or null, but a wrong type in it still refuses the record.
  // Dates must be UTC with Z and whole seconds, and an index must be a whole number. An unknown
  // segment type is no error, whereas an unknown recording type is.
  const std::vector<Case> cases = {
      {"as written", [](QJsonObject&) {}, true, QStringLiteral("file-9")},
      {"fileId missing", [](QJsonObject& o) { o.remove("fileId"); }, true, std::nullopt},
      {"fileId null", [](QJsonObject& o) { o["fileId"] = QJsonValue::Null; }, true, std::nullopt},
      {"fileId a number", [](QJsonObject& o) { o["fileId"] = 5; }, false, std::nullopt},
      {"teamId missing", [](QJsonObject& o) { o.remove("teamId"); }, false, std::nullopt},
      {"fileName a number", [](QJsonObject& o) { o["fileName"] = 3; }, false, std::nullopt},
      {"recordingType screen", [](QJsonObject& o) { o["recordingType"] = "screen"; }, false, std::nullopt},
      {"date with fraction", [](QJsonObject& o) { o["createdAt"] = "2026-03-01T14:05:09.250Z"; }, false, std::nullopt},
      {"date with offset", [](QJsonObject& o) { o["lastModified"] = "2026-03-01T15:05:09+01:00"; }, false, std::nullopt},
      {"date a number", [](QJsonObject& o) { o["lastModified"] = 1772373909; }, false, std::nullopt},
      {"segments missing", [](QJsonObject& o) { o.remove("segments"); }, false, std::nullopt},
      {"entry without size",
       [](QJsonObject& o) { o["segments"] = QJsonArray{QJsonObject{{"index", 0}, {"type", "media"}}}; }, false,
       std::nullopt},
      {"entry with fractional index",
       [](QJsonObject& o) { o["segments"] = QJsonArray{QJsonObject{{"index", 0.5}, {"type", "media"}, {"size", 1}}}; },
       false, std::nullopt},
      {"entry of another type is kept",
       [](QJsonObject& o) { o["segments"] = QJsonArray{QJsonObject{{"index", 3}, {"type", "thumb"}, {"size", 1}}}; },
       true, QStringLiteral("file-9")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QJsonObject o = validRecord();
    c.change(o);
    const auto m = SegmentBackupMetadata::fromJson(QJsonDocument(o).toJson());
    // Stops here on a mismatch; fileId is compared only for records that were read.
    ASSERT_EQ(m.has_value(), c.readable);
    if (m) {
      EXPECT_EQ(m->fileId, c.fileId);
    }
  }
  // Valid JSON that is not an object and JSON that breaks off are both refused without a value.
  EXPECT_FALSE(SegmentBackupMetadata::fromJson("[1,2]"));
  EXPECT_FALSE(SegmentBackupMetadata::fromJson("{\"id\":"));
}

TEST(SegmentBackupMetadata, CountsMediaEntriesOnlyAndNamesTheirFiles) {
  SegmentBackupMetadata m;
  EXPECT_EQ(m.segmentCount(), 0);
  m.segments.append({-1, QStringLiteral("init"), 1});
  EXPECT_EQ(m.segmentCount(), 0);
  // Five media entries between an init and a thumb entry: seven in the list, but the count must be
  // 5.
  for (int i = 0; i < 5; ++i) m.segments.append({i, QStringLiteral("media"), 1});
  m.segments.append({9, QStringLiteral("thumb"), 1});
  EXPECT_EQ(m.segmentCount(), 5);

  // The index is padded to at least four digits and never cut: 7 gives 0007, while 12345 keeps all
  // five. Names therefore stop sorting by index after 9999.
  const std::vector<std::pair<qint64, const char*>> names = {
      {0, "segment_0000.mp4"}, {7, "segment_0007.mp4"}, {9999, "segment_9999.mp4"}, {12345, "segment_12345.mp4"}};
  for (const auto& [index, name] : names) EXPECT_EQ(FMP4SegmentInfo::mediaFileName(index), QLatin1String(name));
}

}  // namespace
