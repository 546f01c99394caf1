#include "BackupFolder.h"
#include "FMP4Source.h"

#include "runner/backup/SegmentBackupManager.h"
#include "timing/VirtualClock.h"

#include <QDir>
#include <QFileInfo>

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
  void TearDown() override { timing::Clock::setCurrent(nullptr); }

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
  ASSERT_GE(source.media.size(), 5);
  SegmentBackupManager backup(roots.locations());
  const auto id = backup.startNewRecording("team", "folder", "Design review", SegmentBackupRecordingType::video,
                                           "video/mp4");
  ASSERT_TRUE(id);
  EXPECT_TRUE(SegmentBackupManager::isRecordingIdForm(*id));
  EXPECT_EQ(*id, id->toUpper());
  const QString folder = QDir(roots.appSupportRoot()).filePath(*id);
  const QDateTime started = clock.now();

  backup.saveSegment(source.init, kInit, 42);
  for (qsizetype i = 0; i < source.media.size(); ++i) {
    clock.advance(std::chrono::seconds(1));
    backup.saveSegment(source.media[i], kMedia, i);
  }
  const QDateTime lastSegment = clock.now();
  clock.advance(std::chrono::seconds(30));
  backup.updateFileId("file-77");

  const SegmentBackupMetadata record = recordOnDisk(folder);
  EXPECT_EQ(record.id, *id);
  EXPECT_EQ(record.fileId, QStringLiteral("file-77"));
  EXPECT_EQ(record.fileName, QStringLiteral("Design review"));
  EXPECT_EQ(record.createdAt, started);
  EXPECT_EQ(record.lastModified, lastSegment);
  ASSERT_EQ(record.segments.size(), source.media.size() + 1);
  EXPECT_EQ(record.segments[0], (runner::FMP4SegmentInfo{-1, "init", source.init.size()}));
  EXPECT_EQ(record.segmentCount(), source.media.size());
  EXPECT_EQ(readAll(QDir(folder).filePath("init.mp4")), source.init);
  EXPECT_EQ(readAll(QDir(folder).filePath("segment_0003.mp4")), source.media[3]);

  const auto result = SegmentBackupManager::recoverRecording(*id, roots.locations());
  ASSERT_TRUE(result.complete());
  EXPECT_TRUE(result.path->endsWith("/recovered_" + *id + ".mp4"));
  const auto rebuilt = segmenttest::countMedia(*result.path);
  const auto original = segmenttest::countMedia(source.playlist);
  EXPECT_TRUE(rebuilt.decodesCleanly);
  EXPECT_GT(original.videoFrames, 0);
  EXPECT_EQ(rebuilt.videoFrames, original.videoFrames);
  EXPECT_EQ(rebuilt.audioSamples, original.audioSamples);

  backup.finalizeRecording();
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
    segmenttest::BackupRoots local;
    const QString expectedRoot = (local.*c.expected)();
    if (c.appDataUnwritable) {
      // A file where the folder should be: no mkpath gets past it, root or not.
      segmenttest::writeAll(*local.locations().applicationSupport, "not a folder");
    }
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
    EXPECT_FALSE(QFileInfo::exists(QDir(expectedRoot).filePath(".write_test")));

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
  finished.saveSegment("late", kMedia, 0);
  finished.finalizeRecording();
  EXPECT_TRUE(SegmentBackupManager::getIncompleteRecordings(roots.locations()).isEmpty());
  EXPECT_TRUE(QDir(roots.appSupportRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST_F(SegmentBackupWriter, SegmentKindsDecideTheFileAndTheEntry) {
  SegmentBackupManager backup(roots.locations());
  const auto id = backup.startNewRecording("t", "f", "n", SegmentBackupRecordingType::video, "video/mp4");
  ASSERT_TRUE(id);
  const QString folder = QDir(roots.appSupportRoot()).filePath(*id);
  backup.saveSegment("first init", kInit, 5);
  backup.saveSegment("", kMedia, 0);
  backup.saveSegment("unknown", 7, 1);
  backup.saveSegment("second init", kInit, 0);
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
  clock.advance(std::chrono::seconds(1));
  SegmentBackupManager::cleanupOldRecordings(0, 5, roots.locations());
  const QString folder = QDir(roots.appSupportRoot()).filePath(*id);
  ASSERT_FALSE(QFileInfo::exists(folder));
  backup.saveSegment("m1", kMedia, 1);
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_EQ(backup.metadata()->segmentCount(), 1);
}

}  // namespace
