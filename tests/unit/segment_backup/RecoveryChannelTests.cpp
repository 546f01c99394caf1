/*
 * Sends calls through the recovery method channel as the app side would and checks the reply, the
 * console lines and what is left on disk. Each test writes backup folders under its own roots,
 * builds a Channel on them and calls it by method name, so argument checks, wire types and the
 * backup manager behind them are exercised together. The console lines go to one shared list,
 * which a new Channel empties. The last test also replaces the process-wide clock, and has to put
 * it back before its own clock goes out of scope.
 */
#include "ChannelCall.h"
#include "BackupFolder.h"
#include "FMP4Source.h"
#include "TestWait.h"

#include "engine/BinaryMessenger.h"
#include "engine/MethodChannel.h"
#include "runner/backup/SegmentBackupManager.h"
#include "runner/channels/RecordingRecoveryChannel.h"
#include "runner/support/RunnerLog.h"
#include "timing/VirtualClock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

using namespace segmenttest;
using engine::MethodResponse;
using runner::SegmentBackupManager;

namespace {

const QString kVideoId = "6f1c2b1e-8a44-4d0e-9a51-0c9a3b7e2d10";
const QString kAudioId = "0b7e3c55-1f2a-4c6d-8e9f-a1b2c3d4e5f6";

// At namespace scope because the sink is a plain function, which has no object to keep its lines
// in.
QStringList lines;
void captureLine(const QString& line) { lines << line; }

// One messenger with the handler under test on its runner side. While it lives, console output
// goes to `lines`; its end removes the sink, so two of these must not overlap in one scope.
struct Channel {
  explicit Channel(const runner::SegmentBackupLocations& locations) : handler(messenger.runner(), locations) {
    // Runs after the handler is built, so whatever is logged up to the clear is not part of what a
    // test sees.
    runner::setConsoleSink(captureLine);
    lines.clear();
  }
  ~Channel() { runner::setConsoleSink(nullptr); }

  // Sends one call from the app side and returns the reply. A call without a reply fails the test
  // but still returns an empty response, so the checks after it run on that.
  MethodResponse call(const QString& method, const QVariant& arguments = {}) {
    const std::optional<MethodResponse> response =
        testsupport::callChannel(messenger.app(), QStringLiteral("io.vantrel.app.recording_recovery"), method, arguments, 30000);
    EXPECT_TRUE(response) << method.toStdString();
    return response.value_or(MethodResponse{});
  }

  // Must stay declared before `handler`: members are built in this order, and the handler's
  // constructor already uses messenger.runner().
  engine::BinaryMessenger messenger;
  runner::RecordingRecoveryChannel handler;
};

QDateTime at(qint64 msecs) { return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC); }

}  // namespace

TEST(RecoveryChannel, ListsEachBackupInItsWireForm) {
  BackupRoots roots;
  Channel channel(roots.locations());
  EXPECT_EQ(channel.call("getIncompleteRecordings").value.toList(), QVariantList{});
  EXPECT_TRUE(lines.contains("🔄 Found 0 incomplete recordings for recovery"));

  const QList<QByteArray> six{"m0", "m1", "m2", "m3", "m4", "m5"};
  auto video = BackupFolder::make(roots.appSupportRoot(), kVideoId, "init", six, at(1'765'000'000'000));
  video.record.fileId = QStringLiteral("file_42");
  video.write();
  // Changed 100 s after the video and kept under the other root, so its place at the front of the
  // list shows that both roots are merged before sorting by time.
  auto audio = BackupFolder::make(roots.cachesRoot(), kAudioId, "init", six, at(1'765'000'100'000));
  audio.record.recordingType = runner::SegmentBackupRecordingType::audioOnly;
  audio.write();

  const QVariantList items = channel.call("getIncompleteRecordings").value.toList();
  ASSERT_EQ(items.size(), 2);
  // Newest change first; six segments are 60 s whatever the recording type.
  // (The record keeps whole seconds.)
  EXPECT_EQ(items[0].toMap(), (QVariantMap{{"id", kAudioId},
                                           {"fileId", QVariant()},
                                           {"teamId", "team-1"},
                                           {"folderId", "folder-1"},
                                           {"fileName", audio.record.fileName},
                                           {"segmentCount", qint64(6)},
                                           {"estimatedDuration", 60.0},
                                           {"lastModified", 1'765'000'100.0},
                                           {"recordingType", "audioOnly"}}));
  // For the video only the fields that differ by kind are checked. 1'765'000'000'000 ms goes over
  // the wire as 1'765'000'000.0 s.
  const QVariantMap first = items[1].toMap();
  EXPECT_EQ(first["fileId"], "file_42");
  EXPECT_EQ(first["recordingType"], "video");
  EXPECT_DOUBLE_EQ(first["lastModified"].toDouble(), 1'765'000'000.0);
  EXPECT_TRUE(lines.contains("🔄 Found 2 incomplete recordings for recovery"));
}

TEST(RecoveryChannel, RebuildsOffTheMainThreadAndAnswersWhatWasRebuilt) {
  BackupRoots roots;
  const auto& source = videoSource();
  auto whole = BackupFolder::make(roots.appSupportRoot(), kVideoId, source.init, source.media, at(1'765'000'000'000));
  // A recording that starts at 1 is whole: the answer below must be partial = false with 0.0
  // missing seconds, so the unused number 0 is not taken for a lost segment.
  whole.renumber({1, 2, 3, 4, 5, 6});  // as the screen recorder numbers them
  whole.write();
  auto gap = BackupFolder::make(roots.cachesRoot(), kAudioId, source.init, source.media, at(1'765'000'000'000));
  gap.write();
  // The record still lists this segment and only its file is gone, which is what makes the rebuild
  // partial.
  QFile::remove(gap.folder() + "/segment_0002.mp4");
  Channel channel(roots.locations());

  const MethodResponse rebuilt = channel.call("recoverRecording", QVariantMap{{"recordingId", kVideoId}});
  ASSERT_EQ(rebuilt.value.typeId(), QMetaType::QVariantMap);
  const QString path = rebuilt.value.toMap().value("path").toString();
  // The length is taken out and compared with a tolerance; what remains must match exactly, so an
  // additional key in the answer fails the test.
  QVariantMap answer = rebuilt.value.toMap();
  // The length comes from the fragments' own timing: 6 s of 1 s segments,
  // not six of the writer's 10 s ones.
  EXPECT_NEAR(answer.take("durationSeconds").toDouble(), 6.0, 0.1);
  EXPECT_EQ(answer, (QVariantMap{{"path", path}, {"partial", false}, {"missingSeconds", 0.0}}));
  EXPECT_TRUE(QFileInfo(path).isFile());
  EXPECT_EQ(countMedia(path).videoFrames, 6 * 24);
  EXPECT_TRUE(lines.contains("✅ Recording recovered successfully: " + path));

  const QVariantMap partial = channel.call("recoverRecording", QVariantMap{{"recordingId", kAudioId}}).value.toMap();
  EXPECT_EQ(partial.value("partial"), true);
  // The loss is counted in the writer's segments: one missing segment is 10 s, although the
  // fragment used here plays for only 1 s.
  EXPECT_EQ(partial.value("missingSeconds"), 10.0);
  EXPECT_NEAR(partial.value("durationSeconds").toDouble(), 6.0, 0.1) << "the span the file plays over, its hole inside";
  // Five of the six 1 s segments at 24 frames each, 120 frames; the length above stays near 6 s
  // because the lost segment lies between others.
  EXPECT_EQ(countMedia(partial.value("path").toString()).videoFrames, 5 * 24);
  EXPECT_TRUE(QFileInfo::exists(gap.folder())) << "a partial rebuild keeps its backup";

  const MethodResponse unknown =
      channel.call("recoverRecording", QVariantMap{{"recordingId", "1C000000-0000-4000-8000-00000000001C"}});
  // An id without a backup is an ordinary reply holding null, not an error; the app tells the two
  // apart.
  EXPECT_FALSE(unknown.isError());
  EXPECT_TRUE(unknown.value.isNull());
  EXPECT_TRUE(lines.contains("❌ Failed to recover recording: 1C000000-0000-4000-8000-00000000001C"));
}

TEST(RecoveryChannel, ArgumentRules) {
  BackupRoots roots;
  BackupFolder::make(roots.appSupportRoot(), kVideoId, "init", {"m0"}, QDateTime::currentDateTimeUtc()).write();
  Channel channel(roots.locations());
  struct Case {
    const char* method;
    QVariant arguments;
  };
  // The id must be text inside a map. The cases are no arguments, a number as id, a map without
  // the key, and the bare id without a map.
  for (const Case& c : {Case{"recoverRecording", QVariant()}, Case{"recoverRecording", QVariantMap{{"recordingId", 7}}},
                        Case{"cleanupRecording", QVariantMap{}}, Case{"cleanupRecording", QString(kVideoId)}}) {
    SCOPED_TRACE(c.method);
    const MethodResponse response = channel.call(c.method, c.arguments);
    ASSERT_TRUE(response.isError());
    EXPECT_EQ(response.code, "INVALID_ARGS");
    EXPECT_EQ(response.message, "Missing recordingId");
    EXPECT_TRUE(response.details.isNull());
  }
  // The last case carries the id of this very backup, so a handler that accepted bare text would
  // have deleted it.
  EXPECT_TRUE(QDir(roots.appSupportRoot()).exists(kVideoId)) << "a refused call touches nothing";

  struct DaysCase {
    const char* name;
    QVariant arguments;
    int days;  // 0: refused
  };
  // Missing days mean 7, and whole numbers from 1 to 3650 are taken. The range has to be checked
  // before the value is narrowed to 32 bits: 2^32 + 7 would otherwise become 7 and pass as a week.
  const std::vector<DaysCase> dayCases = {
      {"no arguments", QVariant(), 7},
      {"no days", QVariantMap{}, 7},
      {"two days", QVariantMap{{"days", 2}}, 2},
      {"ten years as a long", QVariantMap{{"days", qlonglong(3650)}}, 3650},
      {"zero", QVariantMap{{"days", 0}}, 0},
      {"negative", QVariantMap{{"days", -1}}, 0},
      {"over ten years", QVariantMap{{"days", 3651}}, 0},
      {"2^31, cut to a negative int", QVariantMap{{"days", qlonglong(1) << 31}}, 0},
      {"2^32 + 7, cut to 7", QVariantMap{{"days", (qlonglong(1) << 32) + 7}}, 0},
      {"text", QVariantMap{{"days", "7"}}, 0},
      {"fraction", QVariantMap{{"days", 7.5}}, 0},
      {"not a map", QVariant(QStringLiteral("7")), 0},
  };
  for (const DaysCase& c : dayCases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    const MethodResponse response = channel.call("cleanupOldRecordings", c.arguments);
    // This method refuses with INVALID_ARGUMENT, while the id methods above use INVALID_ARGS. The
    // missing log line shows that the refusal comes before any clean-up starts.
    if (c.days == 0) {
      ASSERT_TRUE(response.isError());
      EXPECT_EQ(response.code, "INVALID_ARGUMENT");
      EXPECT_TRUE(lines.filter("Cleaning up recordings older than").isEmpty());
    } else {
      EXPECT_EQ(response.value, true);
      EXPECT_TRUE(lines.contains(QStringLiteral("🗑️ Cleaning up recordings older than %1 days").arg(c.days)));
    }
  }
  EXPECT_TRUE(QDir(roots.appSupportRoot()).exists(kVideoId)) << "a fresh backup outlives the age cut";

  // Ids that do not name a folder inside the root get the value false, in contrast to a missing
  // id, which is an error.
  for (const QString& refused : {QStringLiteral("../x"), QStringLiteral(".."), QStringLiteral("")}) {
    EXPECT_EQ(channel.call("cleanupRecording", QVariantMap{{"recordingId", refused}}).value, false);
  }
  EXPECT_EQ(channel.call("cleanupRecording", QVariantMap{{"recordingId", kVideoId}}).value, true);
  EXPECT_FALSE(QDir(roots.appSupportRoot()).exists(kVideoId));
  // Deleting the same backup again still answers true: what counts is that it is gone, so the app
  // may repeat the call.
  EXPECT_EQ(channel.call("cleanupRecording", QVariantMap{{"recordingId", kVideoId}}).value, true);
  EXPECT_TRUE(channel.call("listRecordings").isNotImplemented());
}

// However old the app's day count makes it, the backup of the recording in
// progress stays; once its writer is gone it is an old backup like any other.
TEST(RecoveryChannel, TheRecordingInProgressOutlivesEveryCleanUp) {
  timing::VirtualClock clock;
  // Set before the writer starts, so that its timestamps and the later age checks share one clock
  // and 30 days pass without waiting.
  timing::Clock::setCurrent(&clock);
  BackupRoots roots;
  // The lambda bounds the life of the writer and of the first Channel: both are gone when it
  // returns, and only the backup's path comes out.
  const QString folder = [&] {
    auto writer = std::make_unique<runner::SegmentBackupManager>(roots.locations());
    const auto id = writer->startNewRecording("t", "f", "n", runner::SegmentBackupRecordingType::video, "video/mp4");
    EXPECT_TRUE(id);
    writer->saveSegment(fakeInit("i"), runner::SegmentBackupManager::kInitializationSegment, 0);
    writer->saveSegment(fakeMedia("m"), runner::SegmentBackupManager::kSeparableSegment, 1);
    clock.advance(std::chrono::hours(24 * 30));
    Channel channel(roots.locations());
    // Replies are ignored here. 1 is a valid age that the 30-day-old backup exceeds; the others
    // are values the channel refuses, and none may cost the running recording its files.
    for (const QVariant& days : {QVariant(1), QVariant(0), QVariant(-1), QVariant(qlonglong(1) << 31)}) {
      channel.call("cleanupOldRecordings", QVariantMap{{"days", days}});
    }
    // Calls the manager directly, past the channel's check of the days, so the protection has to
    // be in the manager itself.
    SegmentBackupManager::cleanupOldRecordings(1, 0, roots.locations());
    // Even a clean-up that names the recording answers false while its writer is alive.
    EXPECT_EQ(channel.call("cleanupRecording", QVariantMap{{"recordingId", *id}}).value, false);
    const QString path = QDir(roots.appSupportRoot()).filePath(*id);
    EXPECT_TRUE(QFileInfo::exists(path + "/segment_0001.mp4"));
    // The writer must be able to go on after all these clean-ups; its count is 2 because the init
    // segment is not counted.
    writer->saveSegment(fakeMedia("m2"), runner::SegmentBackupManager::kSeparableSegment, 2);
    EXPECT_EQ(writer->metadata()->segmentCount(), 2);
    return path;
  }();
  // The writer was dropped without finalising: its backup is left for recovery, and for clean-up.
  clock.advance(std::chrono::hours(24 * 30));
  Channel channel(roots.locations());
  // The same call that had to spare the backup now removes it: no writer holds it any more and its
  // last change is 30 days back, past the limit of 7.
  EXPECT_EQ(channel.call("cleanupOldRecordings", QVariantMap{{"days", 7}}).value, true);
  EXPECT_FALSE(QFileInfo::exists(folder));
  timing::Clock::setCurrent(nullptr);
}
