/*
 * Starts a separate writer program, kills it at a random moment and checks that its backup can
 * still be listed, rebuilt and removed. The writer reports its progress as text lines, which
 * readLines turns into a Trial. Those reports give the lower and upper bound for the number of
 * segments found on disk. Each trial has its own roots, so exactly one backup is expected.
 */
#include "BackupFolder.h"
#include "FMP4Source.h"

#include "runner/backup/SegmentBackupManager.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using runner::SegmentBackupManager;

namespace {

constexpr int kTrials = 20;
constexpr int kPauseMs = 15;

struct Trial {
  QString id;
  int lastSaved = -1;  // the highest index the writer reported saved
  bool done = false;
};

// Takes complete lines only. A line cut off by the kill stays unread, so a half-written number is
// never parsed as an index.
void readLines(QProcess& writer, Trial& trial) {
  while (writer.canReadLine()) {
    const QByteArray line = writer.readLine().trimmed();
    if (line.startsWith("started ")) trial.id = QString::fromUtf8(line.mid(8));
    if (line.startsWith("saved ")) trial.lastSaved = line.mid(6).toInt();
    if (line == "done") trial.done = true;
  }
}

// Writer killed with SIGKILL at a random moment after its first media segment;
// at the next start the backup is listed and rebuilt, losing at most the
// segment that was being written.
TEST(SegmentBackupCrash, EveryKilledRecordingIsRebuiltAtTheNextStart) {
  const auto& source = segmenttest::shortVideoSource();
  ASSERT_GE(source.media.size(), 12);
  const qint64 framesPerSegment = 6;  // 0.25 s at 24 fps
  const quint32 seed = QRandomGenerator::global()->generate();
  // The seed is new on each run and shown with a failure; putting it in here by hand repeats the
  // same kill delays.
  SCOPED_TRACE("seed " + std::to_string(seed));
  QRandomGenerator random(seed);
  const int runMs = int(source.media.size()) * kPauseMs;

  for (int t = 0; t < kTrials; ++t) {
    SCOPED_TRACE("trial " + std::to_string(t));
    segmenttest::BackupRoots roots;
    const auto& l = roots.locations();
    QProcess writer;
    writer.start(QStringLiteral(SEGMENT_BACKUP_CRASH_WRITER),
                 {*l.applicationSupport, *l.caches, l.temporary, segmenttest::shortVideoFolder(),
                  QString::number(kPauseMs)});
    // A loaded machine (the sanitizer run) can take seconds to start a program.
    ASSERT_TRUE(writer.waitForStarted(30000));
    Trial trial;
    QDeadlineTimer firstSegment(10000);
    while (trial.lastSaved < 0 && !firstSegment.hasExpired()) {
      writer.waitForReadyRead(50);
      readLines(writer, trial);
    }
    ASSERT_GE(trial.lastSaved, 0) << writer.readAllStandardError().constData();
    // The delay counts from the first reported segment and reaches a quarter past the estimated
    // run time. With 12 segments of 15 ms that is 0 to 224 ms, so some kills can come after the
    // writer has finished.
    QDeadlineTimer killAt(int(random.bounded(runMs + runMs / 4)));
    while (!killAt.hasExpired()) {
      writer.waitForReadyRead(int(std::max<qint64>(1, killAt.remainingTime())));
      readLines(writer, trial);
    }
    writer.kill();
    ASSERT_TRUE(writer.waitForFinished(5000));
    // Reports sent just before the kill may still be in the pipe; without this last read lastSaved
    // would be too low for the upper bound below.
    readLines(writer, trial);

    const auto listed = SegmentBackupManager::getIncompleteRecordings(l);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].id, trial.id);
    const qint64 kept = listed[0].segmentCount();
    // Indexes start at 0, so lastSaved = 4 means at least 5 segments. A sixth may have been stored
    // before its report went out, but not once the writer has said done.
    EXPECT_GE(kept, trial.lastSaved + 1);
    EXPECT_LE(kept, trial.done ? trial.lastSaved + 1 : trial.lastSaved + 2);

    const auto result = SegmentBackupManager::recoverRecording(trial.id, l);
    ASSERT_TRUE(result.complete());
    const auto counts = segmenttest::countMedia(*result.path);
    EXPECT_TRUE(counts.decodesCleanly);
    // Each kept segment must be rebuilt in full: 5 kept segments give 30 frames.
    EXPECT_EQ(counts.videoFrames, kept * framesPerSegment);
    SegmentBackupManager::cleanupRecording(trial.id, l);
    EXPECT_TRUE(SegmentBackupManager::getIncompleteRecordings(l).isEmpty());
  }
}

}  // namespace
