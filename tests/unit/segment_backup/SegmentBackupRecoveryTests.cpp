/*
 * Exercises the reading side of segment backups: listing, finding, rebuilding and deleting what a
 * recorder left on disk. The tests lay out backup folders under the application data, cache and
 * temporary roots, then hand the same locations to the static functions of SegmentBackupManager
 * and check the result, the joined bytes and what remains on disk. Some use short fake segments
 * whose tags show which backup was picked; others use media that can be decoded and its frames
 * counted. Ages are measured against a virtual clock installed for the length of a test, so
 * nothing waits for real time.
 */
#include "BackupFolder.h"
#include "BackupLog.h"
#include "FMP4Source.h"

#include "runner/backup/SegmentBackupManager.h"
#include "timing/VirtualClock.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <climits>
#include <csignal>

using runner::SegmentBackupManager;
using segmenttest::BackupFolder;
using segmenttest::fakeInit;
using segmenttest::fakeMedia;
using segmenttest::fakeMediaList;
using segmenttest::readAll;

namespace {

const QString kIdA = QStringLiteral("0A000000-0000-4000-8000-00000000000A");
const QString kIdB = QStringLiteral("0B000000-0000-4000-8000-00000000000B");
const QString kIdC = QStringLiteral("0C000000-0000-4000-8000-00000000000C");

class SegmentBackupRecovery : public ::testing::Test {
 protected:
  // The clock is installed by address and belongs to the fixture, so TearDown has to clear the
  // pointer before the member is destroyed.
  void SetUp() override { timing::Clock::setCurrent(&clock); }
  void TearDown() override { timing::Clock::setCurrent(nullptr); }

  // Takes fractions of a day: 0.5 becomes -43200 seconds. The value follows the virtual clock, so
  // two calls agree only while the clock has not been advanced between them.
  QDateTime ago(double days) const { return clock.now().addSecs(qint64(-days * 86400)); }
  // Builds the folder description without touching the disk; the caller may alter it and then
  // calls write(). The init tag is "I" plus the first two characters of the id, so kIdA gives
  // "I0A" and the rebuilt bytes reveal which backup they came from.
  BackupFolder small(const QString& root, const QString& id, double daysAgo = 1) const {
    return BackupFolder::make(root, id, fakeInit("I" + id.left(2).toUtf8()), fakeMediaList({"m0", "m1", "m2"}),
                              ago(daysAgo));
  }
  // What `small` rebuilds into, with the init segment of `init`.
  static QByteArray smallRebuilt(const QByteArray& init) {
    return fakeInit(init) + fakeMedia("m0") + fakeMedia("m1") + fakeMedia("m2");
  }
  // Keeps the order in which the manager returns the records, so a comparison with a list checks
  // sorting as well as membership.
  QStringList listedIds() const {
    QStringList ids;
    for (const auto& r : SegmentBackupManager::getIncompleteRecordings(roots.locations())) ids << r.id;
    return ids;
  }
  // The marker text keeps "no file was produced" apart from a file that exists but is empty, which
  // would read as an empty array.
  QByteArray rebuilt(const QString& id) const {
    const auto result = SegmentBackupManager::recoverRecording(id, roots.locations());
    return result.path ? readAll(*result.path) : QByteArray("<none>");
  }

  timing::VirtualClock clock;
  segmenttest::BackupRoots roots;
};

TEST_F(SegmentBackupRecovery, ListingTakesReadableRecordsWithInitAndMediaOncePerIdNewestFirst) {
  small(roots.appSupportRoot(), kIdA, 3).write();
  auto initOnly = small(roots.appSupportRoot(), "0D000000-0000-4000-8000-00000000000D");
  // The first entry is the init segment, so this leaves a record without media; the next backup
  // drops that same entry and keeps media alone.
  initOnly.record.segments = {initOnly.record.segments[0]};
  initOnly.write();
  auto mediaOnly = small(roots.appSupportRoot(), "0E000000-0000-4000-8000-00000000000E");
  mediaOnly.record.segments.removeFirst();
  mediaOnly.write();
  segmenttest::writeAll(roots.appSupportRoot() + "/0F000000-0000-4000-8000-00000000000F/metadata.json", "{broken");
  segmenttest::writeAll(roots.appSupportRoot() + "/no-record/init.mp4", "I");
  // The same id again in a later location: the first one found stands.
  small(roots.cachesRoot(), kIdA, 0.5).write();
  // Ties with kIdC at two days. The expected list puts kIdB, from the earlier location, first.
  small(roots.cachesRoot(), kIdB, 2).write();
  small(roots.temporaryRoot(), kIdC, 2).write();

  // kIdA comes last because its three-day-old copy counts. Had the half-day-old copy in the cache
  // replaced it, kIdA would lead the list.
  EXPECT_EQ(listedIds(), (QStringList{kIdB, kIdC, kIdA}));
  const auto records = SegmentBackupManager::getIncompleteRecordings(roots.locations());
  EXPECT_EQ(records.last().lastModified, ago(3));
  // Three entries are media and one is the init segment, which the count leaves out.
  EXPECT_EQ(records.last().segmentCount(), 3);
  // Not listed, and not rebuilt on request either: an init segment alone
  // holds no frame, and uploaded it would stand for the recording.
  EXPECT_EQ(rebuilt(initOnly.record.id), QByteArray("<none>"));
  EXPECT_TRUE(QFileInfo::exists(initOnly.folder())) << "the backup stays";
}

TEST_F(SegmentBackupRecovery, FindingPrefersTheFolderNameThenTheFileIdInLocationOrder) {
  small(roots.appSupportRoot(), kIdA).write();
  auto copy = small(roots.cachesRoot(), kIdA);
  // A different init tag makes the cache copy tell itself apart: picking it for kIdA would give
  // "other" instead of "I0A" at the start of the file.
  copy.init = fakeInit("other");
  copy.write();
  auto byFileId = small(roots.cachesRoot(), kIdB);
  byFileId.record.fileId = QStringLiteral("srv-file-1");
  byFileId.write();
  // kIdA is a folder name and also another record's file id: the folder wins.
  auto claims = small(roots.temporaryRoot(), kIdC);
  claims.init = fakeInit("claimant");
  claims.record.fileId = kIdA;
  claims.write();
  // A folder with a valid name but no metadata.json, so asking for it by name must give no file.
  segmenttest::writeAll(roots.temporaryRoot() + "/" + "1A000000-0000-4000-8000-00000000001A" + "/init.mp4", "X");

  EXPECT_EQ(rebuilt(kIdA), smallRebuilt("I0A"));
  EXPECT_EQ(rebuilt("srv-file-1"), smallRebuilt("I0B"));
  // The output is named after the id that was asked for, here the file id, and not after the
  // folder kIdB that holds the segments.
  EXPECT_TRUE(QFileInfo::exists(*roots.locations().recoveredDirectory() + "/recovered_srv-file-1.mp4"));
  EXPECT_EQ(rebuilt("1A000000-0000-4000-8000-00000000001A"), QByteArray("<none>"));

  // One call deletes one folder, the first match in location order. The second call therefore
  // reaches the cache copy, and the record that merely carries kIdA as its file id survives both.
  SegmentBackupManager::cleanupRecording(kIdA, roots.locations());
  EXPECT_FALSE(QFileInfo::exists(roots.appSupportRoot() + "/" + kIdA));
  EXPECT_TRUE(QFileInfo::exists(roots.cachesRoot() + "/" + kIdA));
  SegmentBackupManager::cleanupRecording(kIdA, roots.locations());
  EXPECT_FALSE(QFileInfo::exists(roots.cachesRoot() + "/" + kIdA));
  EXPECT_TRUE(QFileInfo::exists(roots.temporaryRoot() + "/" + kIdC));
}

TEST_F(SegmentBackupRecovery, IdsFromTheChannelNeverLeaveTheBackupFolders) {
  // A record outside every location that a path-like id would reach.
  auto outside = small(roots.path("data/io.vantrel.app"), "victim");
  outside.write();
  auto pending = small(roots.appSupportRoot(), kIdA);
  // A file id in the form of a prefix and a lowercase id must be matched through the record, since
  // no folder bears that name.
  pending.record.fileId = QStringLiteral("pending_") + kIdB.toLower();
  pending.write();
  auto odd = small(roots.cachesRoot(), kIdC);
  odd.record.fileId = QStringLiteral("file id:7*?");
  odd.write();

  struct Case {
    QString id;
    const char* outputName;  // null: refused or not found
  };
  // The refused ids cover parent steps, both kinds of slash, the empty id and an embedded null
  // character. That last one is joined from pieces because a plain literal would end at the null.
  // In the accepted odd id, the space, colon, asterisk and question mark each turn into an
  // underscore, so "file id:7*?" gives "file_id_7__".
  const std::vector<Case> cases = {
      {"../victim", nullptr},
      {"..", nullptr},
      {"a/b", nullptr},
      {"..\\victim", nullptr},
      {"", nullptr},
      {QString("x") + QChar(0) + "y", nullptr},
      {"pending_" + kIdB.toLower(), "recovered_pending_0b000000-0000-4000-8000-00000000000b.mp4"},
      {"file id:7*?", "recovered_file_id_7__.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id.toStdString());
    const auto result = SegmentBackupManager::recoverRecording(c.id, roots.locations());
    if (c.outputName) {
      ASSERT_TRUE(result.complete());
      EXPECT_EQ(QFileInfo(*result.path).fileName(), QLatin1String(c.outputName));
      // Comparing the parent folder as well catches an output that has the right name but was
      // written elsewhere.
      EXPECT_EQ(QFileInfo(*result.path).absolutePath(), QDir(*roots.locations().recoveredDirectory()).absolutePath());
    } else {
      EXPECT_FALSE(result.path);
    }
    // Runs for the refused ids too, because a deletion that followed "../victim" would do more
    // harm than a read. For the two accepted ids it removes the backups, which is why the listing
    // is empty at the end.
    SegmentBackupManager::cleanupRecording(c.id, roots.locations());
  }
  EXPECT_TRUE(QFileInfo::exists(outside.folder() + "/metadata.json"));
  EXPECT_TRUE(listedIds().isEmpty());
}

TEST_F(SegmentBackupRecovery, AMissingMediaSegmentGivesAPartialFileThatStillDecodes) {
  const auto& source = segmenttest::videoSource();
  const auto original = segmenttest::countMedia(source.playlist);
  auto backup = BackupFolder::make(roots.appSupportRoot(), kIdA, source.init, source.media, ago(0));
  backup.write();
  // The record still lists index 2 while its file is gone, so the gap can be noticed only by
  // looking at the disk.
  QFile::remove(backup.folder() + "/segment_0002.mp4");

  auto result = SegmentBackupManager::recoverRecording(kIdA, roots.locations());
  ASSERT_TRUE(result.path);
  EXPECT_TRUE(result.partial);
  EXPECT_EQ(result.missingSegments, (QList<qint64>{2}));
  auto counts = segmenttest::countMedia(*result.path);
  EXPECT_TRUE(counts.decodesCleanly);
  // The loss of one segment costs exactly 24 frames; a larger drop would mean that the segments
  // after the gap were lost as well.
  EXPECT_EQ(counts.videoFrames, original.videoFrames - 24);
  EXPECT_TRUE(QFileInfo::exists(backup.folder() + "/metadata.json"));

  // A save that failed leaves no entry: the gap is reported the same way.
  backup.record.segments.removeAt(2);  // media index 1
  // After the removal, position 1 is still media index 0. The repeated entry must not be joined
  // twice, nor may it make up for the missing one: the frame count below stays 24 short.
  backup.record.segments.append(backup.record.segments[1]);  // index 0 listed twice
  backup.write();
  result = SegmentBackupManager::recoverRecording(kIdA, roots.locations());
  ASSERT_TRUE(result.path);
  EXPECT_TRUE(result.partial);
  EXPECT_EQ(result.missingSegments, (QList<qint64>{1}));
  counts = segmenttest::countMedia(*result.path);
  EXPECT_TRUE(counts.decodesCleanly);
  EXPECT_EQ(counts.videoFrames, original.videoFrames - 24);
}

// Each writer numbers its media segments its own way: the screen recorder
// from 1 (it counts the initialization segment), the audio-only recorder from
// 0. A backup holding every segment is a full recovery either way, logged
// without an error; a real gap is partial at the writer's segment length.
TEST_F(SegmentBackupRecovery, TheWritersNumberingDecidesWhatIsMissing) {
  using Type = runner::SegmentBackupRecordingType;
  struct Case {
    const char* name;
    Type type;
    QList<qint64> indexes;
    QList<qint64> missing;
    double missingSeconds;
    double durationSeconds;  // what the joined segments hold
  };
  // The expected seconds use 10 per video segment and 5 per audio segment. Video with indexes 1, 3
  // and 4 lacks one segment, so 10 seconds are missing and 3 x 10 = 30 are held; audio with 0 and
  // 3 lacks two, giving 2 x 5 = 10 for both. Video starting at 0 is complete, yet video starting
  // at 2 lacks 1 and not 0, because its writer counts from 1.
  const std::vector<Case> cases = {
      {"screen recording from 1", Type::video, {1, 2, 3, 4}, {}, 0, 40},
      {"screen recording from 0", Type::video, {0, 1, 2, 3}, {}, 0, 40},
      {"audio-only from 0", Type::audioOnly, {0, 1, 2, 3}, {}, 0, 20},
      {"screen recording without its second segment", Type::video, {1, 3, 4}, {2}, 10, 30},
      {"screen recording without its first segment", Type::video, {2, 3}, {1}, 10, 20},
      {"audio-only without its first segment", Type::audioOnly, {1, 2, 3}, {0}, 5, 15},
      {"audio-only with a gap of two", Type::audioOnly, {0, 3}, {1, 2}, 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QList<QByteArray> tags;
    for (const qint64 index : c.indexes) tags << "m" + QByteArray::number(index);
    auto backup = BackupFolder::make(roots.appSupportRoot(), kIdA, fakeInit("init"), fakeMediaList(tags), ago(0));
    backup.record.recordingType = c.type;
    backup.renumber(c.indexes);
    // The cases share one id, so segment files left by the previous case have to go before this
    // one is written.
    QDir(backup.folder()).removeRecursively();
    backup.write();

    // Created inside the loop, just before the recovery, so messages of an earlier case cannot
    // satisfy or spoil the checks.
    segmenttest::BackupLog log;
    const auto result = SegmentBackupManager::recoverRecording(kIdA, roots.locations());
    ASSERT_TRUE(result.path);
    QByteArray expected = fakeInit("init");
    for (const QByteArray& tag : tags) expected += fakeMedia(tag);
    EXPECT_EQ(readAll(*result.path), expected);
    EXPECT_EQ(result.partial, !c.missing.isEmpty());
    EXPECT_EQ(result.missingSegments, c.missing);
    EXPECT_EQ(result.missingSegmentCount, c.missing.size());
    EXPECT_DOUBLE_EQ(result.missingSeconds, c.missingSeconds);
    EXPECT_DOUBLE_EQ(result.durationSeconds, c.durationSeconds);
    if (c.missing.isEmpty()) {
      EXPECT_EQ(log.errors(), QStringList{});
      EXPECT_FALSE(log.infos().filter("Successfully recovered recording").isEmpty());
    } else {
      EXPECT_EQ(log.errors().filter("Recovered recording is partial").size(), 1);
    }
  }
}

TEST_F(SegmentBackupRecovery, ARebuildThatCannotWriteEveryByteGivesNoFile) {
  const auto& source = segmenttest::videoSource();
  BackupFolder::make(roots.appSupportRoot(), kIdA, source.init, source.media, ago(0)).write();
  const QString output = *roots.locations().recoveredDirectory() + "/recovered_" + kIdA + ".mp4";
  // A complete rebuild first puts a good output file in place. The later check thus also proves
  // that a failed rebuild leaves no earlier file behind that could pass for its result.
  ASSERT_TRUE(SegmentBackupManager::recoverRecording(kIdA, roots.locations()).complete());

  // A file size limit makes the writes come up short, as a full disk would.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Exceeding the file size limit raises SIGXFSZ, which ends the process by default. Once it is
  // ignored, the write returns an error that the code can handle.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  // Enough for the init segment and half of the first media segment, so the writing starts well
  // and fails midway. Only the soft limit is lowered, which lets the process raise it again
  // without privileges.
  limited.rlim_cur = rlim_t(source.init.size() + source.media[0].size() / 2);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const auto result = SegmentBackupManager::recoverRecording(kIdA, roots.locations());
  // The limit applies to the whole process, so it is lifted before any check runs or writes a
  // report.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(result.path);
  EXPECT_FALSE(QFileInfo::exists(output));
  // Hidden entries are included so that a leftover temporary file with a dotted name would be seen
  // too.
  EXPECT_TRUE(QDir(*roots.locations().recoveredDirectory()).entryList(QDir::Files | QDir::Hidden).isEmpty());
  // The failure must not cost the backup, which can still be rebuilt once there is room.
  EXPECT_EQ(listedIds(), QStringList{kIdA});

  // Without the init segment the media cannot be decoded, so intact media files must still give no
  // output.
  QFile::remove(roots.appSupportRoot() + "/" + kIdA + "/init.mp4");
  EXPECT_FALSE(SegmentBackupManager::recoverRecording(kIdA, roots.locations()).path);
  EXPECT_FALSE(QFileInfo::exists(output));
}

TEST_F(SegmentBackupRecovery, TheBackgroundRebuildGivesTheSameFile) {
  const auto& source = segmenttest::videoSource();
  BackupFolder::make(roots.appSupportRoot(), kIdA, source.init, source.media, ago(0)).write();
  // Blocks the test while running an event loop, which lets the coroutine resume and deliver its
  // result.
  const auto result = QCoro::waitFor(SegmentBackupManager::recoverRecordingInBackground(kIdA, roots.locations()));
  ASSERT_TRUE(result.complete());
  QByteArray expected = source.init;
  for (const auto& m : source.media) expected += m;
  EXPECT_EQ(readAll(*result.path), expected);
  EXPECT_EQ(result.bytesWritten, expected.size());
}

TEST_F(SegmentBackupRecovery, CleanupDeletesOldBackupsThenAllButTheNewest) {
  const std::vector<double> daysAgo = {1, 2, 3, 4, 5, 6, 6.5, 8};
  QStringList ids;
  for (size_t i = 0; i < daysAgo.size(); ++i) {
    // Pads the index to twelve decimal digits, so 3 ends the id with 000000000003 and the ids stay
    // in order of age.
    ids << QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
    // Alternates between two roots, so the count limit has to hold for all locations together and
    // not for each one.
    small(i % 2 ? roots.cachesRoot() : roots.appSupportRoot(), ids.last(), daysAgo[i]).write();
  }
  segmenttest::writeAll(roots.appSupportRoot() + "/unreadable/metadata.json", "{}");
  auto initOnly = small(roots.appSupportRoot(), "99999999-0000-4000-8000-000000000000", 30);
  initOnly.record.segments = {initOnly.record.segments[0]};
  initOnly.write();

  // The age limit of seven days removes the backup of 8 days; of the seven left, the limit of five
  // then removes those of 6 and 6.5 days.
  SegmentBackupManager::cleanupOldRecordings(7, 5, roots.locations());
  EXPECT_EQ(listedIds(), ids.mid(0, 5));
  // Clean-up acts on what the listing returns. A folder with an unusable record stays, and so does
  // the init-only backup, although it is 30 days old.
  EXPECT_TRUE(QFileInfo::exists(roots.appSupportRoot() + "/unreadable/metadata.json"));
  EXPECT_TRUE(QFileInfo::exists(initOnly.folder()));

  struct Case {
    const char* name;
    int days;
    int maxCount;
    int left;
  };
  // The cases run on the same folders, so order matters: the first must leave all five for the
  // second to delete. INT_MAX days checks that a huge age neither overflows nor reaches past the
  // valid dates, and -4 acts as a limit of zero.
  const std::vector<Case> clamps = {
      {"days beyond ten years keep everything", INT_MAX, 100, 5},
      {"a negative count keeps none", 3650, -4, 0},
  };
  for (const Case& c : clamps) {
    SCOPED_TRACE(c.name);
    SegmentBackupManager::cleanupOldRecordings(c.days, c.maxCount, roots.locations());
    EXPECT_EQ(listedIds().size(), c.left);
  }
  for (size_t i = 0; i < 3; ++i) small(roots.appSupportRoot(), ids[i], daysAgo[i]).write();
  // The newest backup is exactly one day old when written. One more second puts it past the
  // one-day limit instead of right on it.
  clock.advance(std::chrono::seconds(1));
  SegmentBackupManager::cleanupOldRecordings(-3, 100, roots.locations());  // as 1 day
  EXPECT_TRUE(listedIds().isEmpty());
}

}  // namespace
