/*
 * Exercises the writing side of segment backups: a SegmentBackupManager starts a recording, takes
 * an init segment and then media segments, and deletes its folder when the recording is finalized.
 * The tests check the files and the metadata.json record after such calls, and several rebuild the
 * folder through the static recovery function to show that both sides agree on names and
 * numbering. Others cover the choice of a root folder, calls made outside an active recording, and
 * several writers working at once on the same locations. Time comes from a virtual clock installed
 * for the length of a test.
 */
#include "BackupFolder.h"
#include "FMP4Source.h"

#include "runner/backup/SegmentBackupManager.h"
#include "timing/VirtualClock.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

using runner::SegmentBackupManager;
using runner::SegmentBackupMetadata;
using runner::SegmentBackupRecordingType;
using segmenttest::readAll;

namespace {

constexpr int kInit = SegmentBackupManager::kInitializationSegment;
constexpr int kMedia = SegmentBackupManager::kSeparableSegment;

class SegmentBackupWriter : public ::testing::Test {
 protected:
  void SetUp() override { timing::Clock::setCurrent(&clock); }
  // Clears the pointer while the clock member is still alive; the fixture's members are destroyed
  // after this runs.
  void TearDown() override { timing::Clock::setCurrent(nullptr); }

  // Reads the record back from disk, so the checks do not rely on the manager's own memory. A
  // failing ASSERT returns without a value and cannot be used here, hence EXPECT and an empty
  // record as the fallback, which lets the caller's checks go on and fail by themselves.
  SegmentBackupMetadata recordOnDisk(const QString& folder) const {
    const auto record = SegmentBackupMetadata::fromJson(readAll(QDir(folder).filePath("metadata.json")));
    EXPECT_TRUE(record) << folder.toStdString();
    return record.value_or(SegmentBackupMetadata{});
  }

  timing::VirtualClock clock;
  segmenttest::BackupRoots roots;
};

TEST_F(SegmentBackupWriter, SegmentsOfTheMediaLayerMakeAFolderThatRebuildsIntoTheSameRecording) {
  const auto& source = segmenttest::videoSource();
  // The test later reads media index 3, so a shorter source has to stop it here.
  ASSERT_GE(source.media.size(), 5);
  SegmentBackupManager backup(roots.locations());
  const auto id = backup.startNewRecording("team", "folder", "Design review", SegmentBackupRecordingType::video,
                                           "video/mp4");
  ASSERT_TRUE(id);
  EXPECT_TRUE(SegmentBackupManager::isRecordingIdForm(*id));
  EXPECT_EQ(*id, id->toUpper());
  const QString folder = QDir(roots.appSupportRoot()).filePath(*id);
  const QDateTime started = clock.now();

  // The index passed with an init segment has no effect: 42 goes in, and the entry checked below
  // carries -1.
  backup.saveSegment(source.init, kInit, 42);
  for (qsizetype i = 0; i < source.media.size(); ++i) {
    // Moves time between saves so that the date of the last segment differs from the date of
    // creation.
    clock.advance(std::chrono::seconds(1));
    backup.saveSegment(source.media[i], kMedia, i);
  }
  const QDateTime lastSegment = clock.now();
  // Half a minute passes before the file id arrives. The record must still carry the date of the
  // last segment, so naming the file does not make a backup look newer.
  clock.advance(std::chrono::seconds(30));
  backup.updateFileId("file-77");

  const SegmentBackupMetadata record = recordOnDisk(folder);
  EXPECT_EQ(record.id, *id);
  EXPECT_EQ(record.fileId, QStringLiteral("file-77"));
  EXPECT_EQ(record.fileName, QStringLiteral("Design review"));
  EXPECT_EQ(record.createdAt, started);
  EXPECT_EQ(record.lastModified, lastSegment);
  // One entry more than there are media segments, for the init segment, which segmentCount()
  // leaves out.
  ASSERT_EQ(record.segments.size(), source.media.size() + 1);
  EXPECT_EQ(record.segments[0], (runner::FMP4SegmentInfo{-1, "init", source.init.size()}));
  EXPECT_EQ(record.segmentCount(), source.media.size());
  EXPECT_EQ(readAll(QDir(folder).filePath("init.mp4")), source.init);
  EXPECT_EQ(readAll(QDir(folder).filePath("segment_0003.mp4")), source.media[3]);

  // Recovery works from the folder alone while the writer is still active, just as it would after
  // the recorder had died.
  const auto result = SegmentBackupManager::recoverRecording(*id, roots.locations());
  ASSERT_TRUE(result.complete());
  EXPECT_TRUE(result.path->endsWith("/recovered_" + *id + ".mp4"));
  const auto rebuilt = segmenttest::countMedia(*result.path);
  const auto original = segmenttest::countMedia(source.playlist);
  EXPECT_TRUE(rebuilt.decodesCleanly);
  // Guards the comparison that follows: two counts of zero would be equal and prove nothing.
  EXPECT_GT(original.videoFrames, 0);
  EXPECT_EQ(rebuilt.videoFrames, original.videoFrames);
  EXPECT_EQ(rebuilt.audioSamples, original.audioSamples);

  backup.finalizeRecording();
  // Finalizing means the recording no longer needs its backup, so the folder goes and the manager
  // has no current id.
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_FALSE(backup.recordingId());
}

TEST_F(SegmentBackupWriter, AnAudioOnlyRecordingRebuildsIntoAnM4aWithEverySample) {
  const auto& source = segmenttest::audioSource();
  SegmentBackupManager backup(roots.locations());
  const auto id = backup.startNewRecording("team", "folder", "Voice memo", SegmentBackupRecordingType::audioOnly,
                                           "audio/x-m4a");
  ASSERT_TRUE(id);
  backup.saveSegment(source.init, kInit, 0);
  for (qsizetype i = 0; i < source.media.size(); ++i) backup.saveSegment(source.media[i], kMedia, i);

  const auto result = SegmentBackupManager::recoverRecording(*id, roots.locations());
  ASSERT_TRUE(result.complete());
  // The recording type or MIME type given at the start has to survive in the record, because
  // recovery has nothing else to take the extension from.
  EXPECT_TRUE(result.path->endsWith(".m4a"));
  const auto rebuilt = segmenttest::countMedia(*result.path);
  EXPECT_TRUE(rebuilt.decodesCleanly);
  EXPECT_EQ(rebuilt.videoFrames, 0);
  EXPECT_EQ(rebuilt.audioSamples, segmenttest::countMedia(source.playlist).audioSamples);
}

TEST_F(SegmentBackupWriter, TheRootFallsBackFromApplicationDataToCacheToTheTemporaryFolder) {
  struct Case {
    const char* name;
    bool appDataUnwritable;
    bool appDataGiven;
    bool cachesGiven;
    // A pointer to a member function lets each row name its root, although the object that
    // computes the path is created later, inside the loop.
    QString (segmenttest::BackupRoots::*expected)() const;
  };
  const std::vector<Case> cases = {
      {"application data", false, true, true, &segmenttest::BackupRoots::appSupportRoot},
      {"application data unwritable", true, true, true, &segmenttest::BackupRoots::cachesRoot},
      {"no application data", false, false, true, &segmenttest::BackupRoots::cachesRoot},
      {"application data unwritable and no cache", true, true, false, &segmenttest::BackupRoots::temporaryRoot},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh roots for each case, so a file placed where a folder belongs does not carry over to
    // the next one.
    segmenttest::BackupRoots local;
    // Worked out before the locations are changed below, so the expectation cannot shift along
    // with them.
    const QString expectedRoot = (local.*c.expected)();
    if (c.appDataUnwritable) {
      // A file where the folder should be: no mkpath gets past it, root or not.
      segmenttest::writeAll(*local.locations().applicationSupport, "not a folder");
    }
    // An absent location differs from an unwritable one: here there is no path to try at all.
    if (!c.appDataGiven) local.locations().applicationSupport.reset();
    if (!c.cachesGiven) local.locations().caches.reset();

    SegmentBackupManager backup(local.locations());
    const auto id = backup.startNewRecording("t", "f", "n", SegmentBackupRecordingType::video, "video/mp4");
    ASSERT_TRUE(id);
    backup.saveSegment("init", kInit, 0);
    backup.saveSegment("media", kMedia, 0);
    const QString folder = QDir(expectedRoot).filePath(*id);
    EXPECT_EQ(readAll(QDir(folder).filePath("segment_0000.mp4")), QByteArray("media"));
    EXPECT_EQ(recordOnDisk(folder).segmentCount(), 1);
    // Choosing a root involves a write test, and nothing of it may stay behind.
    EXPECT_FALSE(QFileInfo::exists(QDir(expectedRoot).filePath(".write_test")));

    // Uses the same changed locations, which shows that the listing finds a backup in whichever
    // root the writer fell back to.
    const auto listed = SegmentBackupManager::getIncompleteRecordings(local.locations());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].id, *id);
  }
}

TEST_F(SegmentBackupWriter, CallsOutsideAnActiveRecordingWriteNothing) {
  {
    SegmentBackupManager idle(roots.locations());
    idle.saveSegment("init", kInit, 0);
    idle.updateFileId("file");
    idle.finalizeRecording();
    EXPECT_FALSE(idle.metadata());
  }
  {
    segmenttest::BackupRoots broken;
    // A plain file stands at each of the three locations, so no root can be created and starting
    // must fail. The save after it then has to do nothing.
    segmenttest::writeAll(*broken.locations().applicationSupport, "x");
    segmenttest::writeAll(*broken.locations().caches, "x");
    segmenttest::writeAll(broken.locations().temporary, "x");
    SegmentBackupManager failed(broken.locations());
    EXPECT_FALSE(failed.startNewRecording("t", "f", "n", SegmentBackupRecordingType::video, "video/mp4"));
    failed.saveSegment("init", kInit, 0);
    EXPECT_FALSE(failed.recordingId());
  }
  SegmentBackupManager finished(roots.locations());
  ASSERT_TRUE(finished.startNewRecording("t", "f", "n", SegmentBackupRecordingType::video, "video/mp4"));
  finished.finalizeRecording();
  // A segment may still arrive after the recording has ended. It must not bring the deleted folder
  // back, and finalizing a second time must be harmless.
  finished.saveSegment("late", kMedia, 0);
  finished.finalizeRecording();
  EXPECT_TRUE(SegmentBackupManager::getIncompleteRecordings(roots.locations()).isEmpty());
  // Hidden entries are listed too, since a leftover write-test folder has a dotted name.
  EXPECT_TRUE(QDir(roots.appSupportRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST_F(SegmentBackupWriter, SegmentKindsDecideTheFileAndTheEntry) {
  SegmentBackupManager backup(roots.locations());
  const auto id = backup.startNewRecording("t", "f", "n", SegmentBackupRecordingType::video, "video/mp4");
  ASSERT_TRUE(id);
  const QString folder = QDir(roots.appSupportRoot()).filePath(*id);
  // The sizes expected below are the lengths of these texts: "first init" has 10 bytes, "second
  // init" 11 and "far" 3.
  backup.saveSegment("first init", kInit, 5);
  // An empty segment still counts: it gets an entry of size 0 and an empty file.
  backup.saveSegment("", kMedia, 0);
  // 7 is neither of the two known kinds, so there must be no entry and no segment_0001.mp4.
  backup.saveSegment("unknown", 7, 1);
  // A second init segment replaces the contents of init.mp4 but adds an entry of its own, so the
  // record holds two while the disk holds one.
  backup.saveSegment("second init", kInit, 0);
  // Four digits are a minimum width: 0 becomes 0000, and 12345 keeps all five digits.
  backup.saveSegment("far", kMedia, 12345);

  const auto record = recordOnDisk(folder);
  const QList<runner::FMP4SegmentInfo> expected = {
      {-1, "init", 10}, {0, "media", 0}, {-1, "init", 11}, {12345, "media", 3}};
  EXPECT_EQ(record.segments, expected);
  EXPECT_EQ(readAll(QDir(folder).filePath("init.mp4")), QByteArray("second init"));
  EXPECT_TRUE(QFileInfo(QDir(folder).filePath("segment_0000.mp4")).isFile());
  EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath("segment_12345.mp4")));
  EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath("segment_0001.mp4")));
}

TEST_F(SegmentBackupWriter, ABackupDeletedWhileActiveFailsLaterSavesWithoutRecreatingIt) {
  SegmentBackupManager backup(roots.locations());
  const auto id = backup.startNewRecording("t", "f", "n", SegmentBackupRecordingType::video, "video/mp4");
  ASSERT_TRUE(id);
  backup.saveSegment("init", kInit, 0);
  backup.saveSegment("m0", kMedia, 0);
  const QString folder = QDir(roots.appSupportRoot()).filePath(*id);
  // Clean-up leaves a recording in progress alone; someone else removes it.
  ASSERT_TRUE(QDir(folder).removeRecursively());
  // The folder is gone, so the save must fail rather than create it anew; a new folder would hold
  // this segment without its init segment.
  backup.saveSegment("m1", kMedia, 1);
  EXPECT_FALSE(QFileInfo::exists(folder));
  // The count in memory stays at 1 because a save that failed adds no entry.
  EXPECT_EQ(backup.metadata()->segmentCount(), 1);
}

// The screen recorder saves its initialization segment with index 0 and its
// media segments from 1: every segment there is a full recovery.
TEST_F(SegmentBackupWriter, NumberedAsTheScreenRecorderNumbersItRebuildsAsAFullRecovery) {
  const auto& source = segmenttest::videoSource();
  SegmentBackupManager backup(roots.locations());
  const auto id = backup.startNewRecording("t", "f", "n", SegmentBackupRecordingType::video, "video/mp4");
  ASSERT_TRUE(id);
  // One counter runs over both kinds: the init segment takes 0, so the first media segment is
  // number 1 and the file segment_0000.mp4 is not expected.
  qint64 delivered = 0;
  backup.saveSegment(source.init, kInit, delivered++);
  for (const QByteArray& media : source.media) backup.saveSegment(media, kMedia, delivered++);
  EXPECT_TRUE(QFileInfo::exists(QDir(roots.appSupportRoot()).filePath(*id + "/segment_0001.mp4")));

  const auto result = SegmentBackupManager::recoverRecording(*id, roots.locations());
  ASSERT_TRUE(result.complete());
  EXPECT_EQ(result.missingSegmentCount, 0);
  EXPECT_EQ(result.missingSeconds, 0.0);
  EXPECT_EQ(segmenttest::countMedia(*result.path).videoFrames, segmenttest::countMedia(source.playlist).videoFrames);
}

// Each recording picks its root once, write-tested under a name of its own:
// a test folder of another writer neither sends it elsewhere nor loses a save.
TEST_F(SegmentBackupWriter, WritersAtOnceKeepEverySegmentInTheRootTheyStartedIn) {
  {
    // Another writer's test folder, caught between its creation and removal.
    segmenttest::writeAll(QDir(roots.appSupportRoot()).filePath(".write_test/held"), "x");
    SegmentBackupManager backup(roots.locations());
    const auto id = backup.startNewRecording("t", "f", "n", SegmentBackupRecordingType::video, "video/mp4");
    ASSERT_TRUE(id);
    backup.saveSegment("init", kInit, 0);
    backup.saveSegment("m1", kMedia, 1);
    EXPECT_EQ(recordOnDisk(QDir(roots.appSupportRoot()).filePath(*id)).segmentCount(), 1);
    // A cache root would show that the writer had taken the occupied test folder for an unwritable
    // root.
    EXPECT_FALSE(QFileInfo::exists(roots.cachesRoot()));
    // Cleared away so that the final search for leftover test folders sees only what the threads
    // below produce.
    QDir(QDir(roots.appSupportRoot()).filePath(".write_test")).removeRecursively();
  }

  constexpr int kWriters = 4;
  constexpr int kSegments = 150;
  std::vector<std::unique_ptr<SegmentBackupManager>> writers;
  // Sized in advance: each thread assigns its own element and the vector never grows, so no lock
  // is needed.
  std::vector<QString> ids(kWriters);
  std::vector<std::unique_ptr<QThread>> threads;
  // All managers exist before the first thread starts, because a push_back that moved the vector's
  // storage would disturb threads already reading it.
  for (int w = 0; w < kWriters; ++w) writers.push_back(std::make_unique<SegmentBackupManager>(roots.locations()));
  for (int w = 0; w < kWriters; ++w) {
    // The writer number is captured by value, as the loop changes it while the threads are
    // running.
    threads.emplace_back(QThread::create([&, w] {
      for (int round = 0; round < 3; ++round) {
        const auto id = writers[w]->startNewRecording("t", "f", "n", SegmentBackupRecordingType::video, "video/mp4");
        // Leaves without a word from inside the thread. If this happens in the first round, the id
        // stays empty and the check after the join reports it.
        if (!id) return;
        ids[w] = *id;
        writers[w]->saveSegment("init", kInit, 0);
        for (int i = 1; i <= kSegments; ++i) writers[w]->saveSegment("m", kMedia, i);
        // The first two rounds delete their folders while other writers are saving next to them.
        // The third is left in place, so the ids hold the folders examined below.
        if (round < 2) writers[w]->finalizeRecording();
      }
    }));
    threads.back()->start();
  }
  // The ids may be read only once the threads have finished, which a successful wait guarantees.
  for (auto& t : threads) ASSERT_TRUE(t->wait(120000));
  for (int w = 0; w < kWriters; ++w) {
    SCOPED_TRACE(w);
    ASSERT_FALSE(ids[w].isEmpty());
    const QString folder = QDir(roots.appSupportRoot()).filePath(ids[w]);
    // The record and the folder are counted separately, since a lost update of one would not show
    // in the other.
    EXPECT_EQ(recordOnDisk(folder).segmentCount(), kSegments);
    EXPECT_EQ(QDir(folder).entryList({"segment_*.mp4"}, QDir::Files).size(), kSegments);
  }
  EXPECT_FALSE(QFileInfo::exists(roots.cachesRoot()));
  EXPECT_EQ(QDir(roots.appSupportRoot()).entryList({".write_test*"}, QDir::AllEntries | QDir::Hidden), QStringList{});
}

}  // namespace
