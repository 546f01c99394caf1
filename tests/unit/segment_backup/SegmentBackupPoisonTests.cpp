/*
 * Runs the listing, the rebuild and both clean-ups over backup folders that hold links, FIFOs,
 * oversized or false records and damaged segments. Each row plants one such case next to a good
 * backup, and a canary folder outside the backup roots stands for data that must not change. The
 * readers run in a fixed order, each under a time limit, and their results are collected in an
 * Outcome. Checks common to all rows come first, then the row's own, which therefore see the
 * folders as the clean-ups left them.
 */
#include "BackupFolder.h"

#include "runner/backup/SegmentBackupManager.h"
#include "timing/VirtualClock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

using runner::SegmentBackupManager;
using runner::SegmentRecoveryResult;
using segmenttest::BackupFolder;
using segmenttest::fakeInit;
using segmenttest::fakeMedia;
using segmenttest::fakeMediaList;
using segmenttest::readAll;
using segmenttest::writeAll;

namespace {

const QString kGood = QStringLiteral("600D0000-0000-4000-8000-000000000001");
const QString kBad = QStringLiteral("BAD00000-0000-4000-8000-000000000002");
// The id of the backup inside the canary. Rows that link to it use the same id for the folder
// name, so name and record agree and only the link itself is wrong.
const QString kCanaryId = QStringLiteral("CA0A0000-0000-4000-8000-000000000003");

// Everything under a folder, links not followed: each entry's kind and content.
QMap<QString, QByteArray> snapshot(const QString& folder) {
  QMap<QString, QByteArray> entries;
  // Hidden and System are needed to see dot files, FIFOs and broken links; without them a reader
  // could leave such an entry in the canary unnoticed.
  QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo info(it.next());
    const QString name = QDir(folder).relativeFilePath(info.filePath());
    // Has to be asked before isDir(), which looks at the link's target and would report a link to
    // a folder as a folder.
    if (info.isSymLink()) {
      entries[name] = "link " + info.symLinkTarget().toUtf8();
    } else if (info.isDir()) {
      entries[name] = "folder";
    } else {
      entries[name] = QCryptographicHash::hash(readAll(info.filePath()), QCryptographicHash::Sha256).toHex();
    }
  }
  return entries;
}

// The seed is fixed by the caller, so the same bytes come back on every run and a failure can be
// repeated.
QByteArray randomBytes(qsizetype size, quint32 seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator random(seed);
  for (char& c : bytes) c = char(random.bounded(256));
  return bytes;
}

// Puts a virtual clock in place for the test, so that the ages given to backups and the clean-up's
// idea of now agree. TearDown takes it out again before the member is destroyed.
class SegmentBackupPoison : public ::testing::Test {
 protected:
  void SetUp() override { timing::Clock::setCurrent(&clock); }
  void TearDown() override { timing::Clock::setCurrent(nullptr); }

  timing::VirtualClock clock;
};

// What the readers returned before either clean-up ran: the ids listed, and the rebuilds of kBad
// and kGood. In rows that plant no kBad, `bad` is the result for an id without a folder.
struct Outcome {
  QStringList listed;
  SegmentRecoveryResult bad;
  SegmentRecoveryResult good;
};

struct Row {
  const char* name;
  // Plants the poison: `root` is the application-data backup root, `canary`
  // a folder beside the data folder that nothing may touch.
  std::function<void(const segmenttest::BackupRoots&, const QString& root, const QString& canary)> plant;
  // Called after the clean-ups, so for an old backup it should look at the Outcome and not expect
  // the folder to be there still.
  std::function<void(const Outcome&, const QString& root)> expect;
  // False only where the poison lies in the shared output folder and so stops the good rebuild
  // too.
  bool rebuildsTheGoodBackup = true;
};

// A backup folder of `id` ten days old (so that clean-up acts on it), with
// two media segments numbered from 1.
BackupFolder oldBackup(const QString& root, const QString& id, const QDateTime& now) {
  // Ten days is past the 7 days that the age clean-up is given below.
  auto b = BackupFolder::make(root, id, fakeInit("bad-init"), fakeMediaList({"b1", "b2"}), now.addDays(-10));
  b.renumber({1, 2});
  return b;
}

// Finds the folders that were renamed because their record could not be used. The name starts with
// a dot, so they are listed only with the Hidden flag.
QStringList setAside(const QString& root) {
  return QDir(root).entryList({".unreadable-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// Poisoned backup folders against every reader: nothing outside the
// program's folders changes, the good backup beside the bad one is still
// listed, rebuilt whole and kept, and no reader hangs.
TEST_F(SegmentBackupPoison, EveryReaderStaysInsideItsFoldersAndKeepsTheGoodBackups) {
  const QDateTime now = clock.now();
  const std::vector<Row> rows = {
      {"a backup folder that is a link to a backup elsewhere",
       [](const segmenttest::BackupRoots&, const QString& root, const QString& canary) {
         QFile::link(QDir(canary).filePath(kCanaryId), QDir(root).filePath(kCanaryId));
       },
       [](const Outcome& o, const QString& root) {
         EXPECT_FALSE(o.listed.contains(kCanaryId));
         EXPECT_TRUE(QFileInfo(QDir(root).filePath(kCanaryId)).isSymLink()) << "never deleted through";
       }},
      {"a backup root that is a link",
       [](const segmenttest::BackupRoots& roots, const QString&, const QString& canary) {
         // Only the parent is created: the link itself has to take the place of the root. The
         // canary holds a valid backup, so following the link would add a second id to the list.
         QDir().mkpath(QFileInfo(roots.cachesRoot()).path());
         QFile::link(canary, roots.cachesRoot());
       },
       [](const Outcome& o, const QString&) { EXPECT_EQ(o.listed, QStringList{kGood}); }},
      {"init.mp4 is a link to a file elsewhere",
       [&](const segmenttest::BackupRoots&, const QString& root, const QString& canary) {
         const auto b = oldBackup(root, kBad, now);
         b.write();
         QFile::remove(b.folder() + "/init.mp4");
         // The target is a well-formed init segment, so a reader that followed the link would
         // rebuild a file from it without noticing.
         QFile::link(QDir(canary).filePath("secret.mp4"), b.folder() + "/init.mp4");
       },
       [](const Outcome& o, const QString&) { EXPECT_FALSE(o.bad.path) << "nothing is read through a link"; }},
      {"a segment is a link to a file elsewhere",
       [&](const segmenttest::BackupRoots&, const QString& root, const QString& canary) {
         const auto b = oldBackup(root, kBad, now);
         b.write();
         QFile::remove(b.folder() + "/segment_0002.mp4");
         QFile::link(QDir(canary).filePath("media.mp4"), b.folder() + "/segment_0002.mp4");
       },
       [](const Outcome& o, const QString&) {
         ASSERT_TRUE(o.bad.path);
         // The linked segment counts as missing: the file consists of the backup's own init and
         // segment 1, with nothing from the canary's media.mp4.
         EXPECT_EQ(readAll(*o.bad.path), fakeInit("bad-init") + fakeMedia("b1"));
         EXPECT_EQ(o.bad.missingSegments, QList<qint64>{2});
       }},
      {"metadata.json is a link to a record elsewhere",
       [](const segmenttest::BackupRoots&, const QString& root, const QString& canary) {
         QDir().mkpath(QDir(root).filePath(kCanaryId));
         // Here the folder is real and only the record is a link. The record behind it is valid
         // and carries the matching id, so it has to be refused for being a link.
         QFile::link(QDir(canary).filePath(kCanaryId + "/metadata.json"), QDir(root).filePath(kCanaryId + "/metadata.json"));
       },
       [](const Outcome& o, const QString& root) {
         EXPECT_FALSE(o.listed.contains(kCanaryId));
         EXPECT_EQ(setAside(root).size(), 1);
       }},
      {"metadata.json is a FIFO",
       [](const segmenttest::BackupRoots&, const QString& root, const QString&) {
         QDir().mkpath(QDir(root).filePath(kBad));
         // Opening a FIFO for reading normally blocks until someone writes to it. Nobody does
         // here, so a reader that opens it without checking would hang.
         ASSERT_EQ(mkfifo(QFile::encodeName(QDir(root).filePath(kBad + "/metadata.json")).constData(), 0600), 0);
       },
       [](const Outcome& o, const QString& root) {
         EXPECT_FALSE(o.bad.path);
         EXPECT_EQ(setAside(root).size(), 1);
       }},
      {"a segment is a FIFO",
       [&](const segmenttest::BackupRoots&, const QString& root, const QString&) {
         const auto b = oldBackup(root, kBad, now);
         b.write();
         QFile::remove(b.folder() + "/segment_0001.mp4");
         ASSERT_EQ(mkfifo(QFile::encodeName(b.folder() + "/segment_0001.mp4").constData(), 0600), 0);
       },
       [](const Outcome& o, const QString&) {
         ASSERT_TRUE(o.bad.path);
         // The other segment is still used: a FIFO in place of one segment costs only that
         // segment.
         EXPECT_EQ(o.bad.missingSegments, QList<qint64>{1});
       }},
      {"metadata.json is a folder",
       [](const segmenttest::BackupRoots&, const QString& root, const QString&) { QDir().mkpath(QDir(root).filePath(kBad + "/metadata.json")); },
       [](const Outcome& o, const QString& root) {
         EXPECT_FALSE(o.bad.path);
         EXPECT_EQ(setAside(root).size(), 1);
       }},
      {"metadata.json over 16 MiB",
       [&](const segmenttest::BackupRoots&, const QString& root, const QString&) {
         const auto b = oldBackup(root, kBad, now);
         b.write();
         // The blanks after the record keep it valid JSON, so its size, 16 MiB plus the record, is
         // the only reason to refuse it.
         writeAll(b.folder() + "/metadata.json", b.record.toJson() + QByteArray(16 * 1024 * 1024, ' '));
       },
       [](const Outcome& o, const QString& root) {
         EXPECT_FALSE(o.bad.path);
         EXPECT_EQ(setAside(root).size(), 1);
       }},
      {"an old folder whose record names the fresh backup",
       [&](const segmenttest::BackupRoots&, const QString& root, const QString&) {
         // Listed before the fresh one, by name.
         auto b = oldBackup(root, "0000BAD0-0000-4000-8000-000000000004", now);
         b.write();
         // The path is kept from before the id changes, so the altered record goes into the old
         // folder. If clean-up trusted the id in a record, this ten-day-old entry would delete the
         // fresh backup.
         const QString folder = b.folder();
         b.record.id = kGood;
         writeAll(folder + "/metadata.json", b.record.toJson());
       },
       [](const Outcome&, const QString& root) {
         EXPECT_EQ(setAside(root).size(), 1);
         // The folder is moved aside with its segments and outlasts the age clean-up, although it
         // is ten days old.
         EXPECT_TRUE(QFileInfo::exists(QDir(root).filePath(setAside(root).value(0) + "/init.mp4")));
       }},
      {"a media index of four billion",
       [&](const segmenttest::BackupRoots&, const QString& root, const QString&) {
         auto b = oldBackup(root, kBad, now);
         // Too large for a signed 32-bit index. The gap from 1 must not be counted as lost
         // segments either: the result is one missing segment, not almost four billion.
         b.renumber({1, 4'000'000'000LL});
         b.write();
       },
       [](const Outcome& o, const QString&) {
         ASSERT_TRUE(o.bad.path);
         EXPECT_TRUE(o.bad.partial);
         EXPECT_EQ(o.bad.missingSegmentCount, 1);
         EXPECT_EQ(readAll(*o.bad.path), fakeInit("bad-init") + fakeMedia("b1"));
       }},
      {"a media index of a million in a minute's recording",
       [&](const segmenttest::BackupRoots&, const QString& root, const QString&) {
         auto b = oldBackup(root, kBad, now);
         b.renumber({1, 1'000'000});
         b.write();
       },
       [](const Outcome& o, const QString&) {
         ASSERT_TRUE(o.bad.path);
         EXPECT_EQ(o.bad.missingSegmentCount, 1);
         // The list of missing numbers has an upper limit of its own, so its length cannot follow
         // an index taken from the record.
         EXPECT_LE(o.bad.missingSegments.size(), SegmentRecoveryResult::kListedMissing);
         // Counting the whole gap at 10 s a segment would give about ten million seconds; the loss
         // has to stay within the minute that was recorded.
         EXPECT_LE(o.bad.missingSeconds, 60.0);
       }},
      {"random bytes as media segments",
       [&](const segmenttest::BackupRoots&, const QString& root, const QString&) {
         auto b = oldBackup(root, kBad, now);
         // Two sizes, 4096 and 70000 bytes, both without any valid structure except by chance; the
         // init segment of this backup stays good.
         b.media = {randomBytes(4096, 1), randomBytes(70000, 2)};
         b.write();
       },
       [](const Outcome& o, const QString&) {
         // No media segment survives: nothing is rebuilt, the backup stays.
         EXPECT_FALSE(o.bad.path);
       }},
      {"a media segment cut short",
       [&](const segmenttest::BackupRoots&, const QString& root, const QString&) {
         auto b = oldBackup(root, kBad, now);
         // Takes three bytes off the second segment, which has number 2. A segment that is not
         // complete is left out as a whole and reported as missing.
         b.media[1].chop(3);
         b.write();
       },
       [](const Outcome& o, const QString&) { EXPECT_EQ(o.bad.missingSegments, QList<qint64>{2}); }},
      {"random bytes as the init segment",
       [&](const segmenttest::BackupRoots&, const QString& root, const QString&) {
         auto b = oldBackup(root, kBad, now);
         // The reverse of the case above: both media segments are good, but without a usable init
         // segment no file is made.
         b.init = randomBytes(900, 3);
         b.write();
       },
       [](const Outcome& o, const QString&) { EXPECT_FALSE(o.bad.path); }},
      {"the rebuilt-files folder is a link",
       [](const segmenttest::BackupRoots&, const QString& root, const QString& canary) {
         const QString recovered = QDir(root).filePath("../recovered_recordings");
         // The output folder lies next to the backup root, and cleanPath resolves the \"..\" so
         // that the link is made there. Writing through it would put rebuilt files into the
         // canary.
         QFile::link(canary, QDir::cleanPath(recovered));
       },
       [](const Outcome& o, const QString&) {
         // Even the good backup is not rebuilt, since both would write to the same folder; it
         // still has to be listed and kept.
         EXPECT_FALSE(o.good.path);
         EXPECT_FALSE(o.bad.path);
       },
       false},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    segmenttest::BackupRoots roots;
    const QString root = roots.appSupportRoot();
    const QString canary = roots.path("canary");
    // The canary holds what a reader that wanders would take for backups and segments.
    auto canaryBackup = BackupFolder::make(canary, kCanaryId, fakeInit("canary"), fakeMediaList({"c0"}), now.addDays(-30));
    canaryBackup.write();
    writeAll(QDir(canary).filePath("secret.mp4"), fakeInit("secret"));
    writeAll(QDir(canary).filePath("media.mp4"), fakeMedia("secret"));
    const auto good = BackupFolder::make(root, kGood, fakeInit("good"), fakeMediaList({"g0", "g1"}), now);
    good.write();
    row.plant(roots, root, canary);
    // Taken after planting, so any difference later on was made by a reader.
    const QMap<QString, QByteArray> before = snapshot(canary);
    // An empty snapshot would equal another empty one and the comparison at the end would prove
    // nothing.
    ASSERT_FALSE(before.isEmpty());

    // Measures real time with QElapsedTimer, independent of the virtual clock, and passes on what
    // the reader returned. That value is stored first, so a reader without a result has to return
    // a dummy 0.
    auto timed = [](const char* reader, auto&& run) {
      QElapsedTimer elapsed;
      elapsed.start();
      auto out = run();
      EXPECT_LT(elapsed.elapsed(), 1000) << reader;
      return out;
    };
    Outcome outcome;
    // Listing comes first and the clean-ups last, because a clean-up may remove the old bad backup
    // that the rebuild needs.
    outcome.listed = timed("listing", [&] {
      QStringList ids;
      for (const auto& r : SegmentBackupManager::getIncompleteRecordings(roots.locations())) ids << r.id;
      return ids;
    });
    outcome.bad = timed("rebuild", [&] { return SegmentBackupManager::recoverRecording(kBad, roots.locations()); });
    outcome.good = timed("rebuild", [&] { return SegmentBackupManager::recoverRecording(kGood, roots.locations()); });
    timed("age clean-up", [&] {
      SegmentBackupManager::cleanupOldRecordings(7, 5, roots.locations());
      return 0;
    });
    timed("clean-up", [&] {
      // The canary's id is included because some rows plant an entry of that name in the root;
      // deleting it must not reach through the link.
      for (const QString& id : {kBad, kCanaryId}) SegmentBackupManager::cleanupRecording(id, roots.locations());
      return 0;
    });

    EXPECT_EQ(snapshot(canary), before) << "outside the backup folders";
    EXPECT_TRUE(outcome.listed.contains(kGood));
    if (row.rebuildsTheGoodBackup) {
      // The good backup is numbered from 0 and must come out complete, byte for byte its init and
      // two segments, whatever lies next to it.
      ASSERT_TRUE(outcome.good.complete());
      EXPECT_EQ(readAll(*outcome.good.path), fakeInit("good") + fakeMedia("g0") + fakeMedia("g1"));
    }
    // Neither a successful rebuild nor the age clean-up may remove it: its last change is now,
    // well inside the 7 days.
    EXPECT_TRUE(QFileInfo::exists(good.folder() + "/metadata.json")) << "the fresh backup is kept";
    row.expect(outcome, root);
  }
}

}  // namespace
