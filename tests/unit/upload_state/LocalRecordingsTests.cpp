// Local backup copies: at most five kept with their files, the extension
// rule, the stored text form, and an unreadable entry that costs only itself.
#include "SessionTestKit.h"

#include "services/LocalRecordingsService.h"
#include "services/Preferences.h"
#include "services/models/PendingItem.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using app::LocalRecording;
using app::LocalRecordingsService;

namespace {

// The members depend on their order: localCopies holds a reference to preferences and puts its
// folder under dir, so both are built before it and destroyed after it. The clock starts at
// 09:15:02.123 on 5 March 2026, and the tests on ids and stored text count on that instant.
class LocalCopies : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }

  QString source(const QString& name, const QByteArray& bytes = "recording bytes") {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
  }
  // Waits for the whole save and then moves the virtual clock on by a second. Ids and createdAt
  // come from that clock, so consecutive saves through this helper get distinct ids and a clear
  // order from oldest to newest.
  bool save(const QString& path, const QString& name, double duration = 0.0) {
    const bool saved = QCoro::waitFor(localCopies.saveRecording(path, name, duration));
    time.clock.advance(std::chrono::seconds(1));
    return saved;
  }
  QList<LocalRecording> list() { return QCoro::waitFor(localCopies.getLocalRecordings()); }
  // Reads the raw preference and bypasses the service, so a test can tell what was written back
  // from what getLocalRecordings merely returned.
  QStringList stored() const { return preferences->getStringList("local_recordings").value_or(QStringList()); }
  QStringList filesInFolder() const {
    return QDir(localCopies.folderPath()).entryList(QDir::Files, QDir::Name);
  }

  QTemporaryDir dir;
  std::unique_ptr<app::Preferences> preferences = app::Preferences::inMemory();
  LocalRecordingsService localCopies{*preferences, dir.filePath(QStringLiteral("Documents"))};
  sessiontest::VirtualTime time{QDateTime(QDate(2026, 3, 5), QTime(9, 15, 2, 123))};
};

// Builds one stored entry by hand. The text in extra lands directly after the duration, so it has
// to bring its own leading comma. The four values go in through a single arg call, which keeps a
// percent sign inside a path from being taken for a placeholder.
QString entry(const QString& id, const QString& createdAt, const QString& path, const char* extra = "") {
  return QStringLiteral(R"({"id":"%1","name":"Take %1","filePath":"%3","createdAt":"%2","duration":1.0%4})")
      .arg(id, createdAt, path, QString::fromLatin1(extra));
}

}  // namespace

TEST_F(LocalCopies, SixSavesKeepFiveAndDeleteTheOldestFile) {
  const QString recording = source(QStringLiteral("meeting_recording_1.mp4"), "0123456789");
  // The same source is saved six times, so the copies can be told apart by name and id but not by
  // content. With a limit of five, the sixth save pushes out "Take 1" and "Take 2" becomes the
  // oldest.
  for (int i = 1; i <= 6; ++i) ASSERT_TRUE(save(recording, QStringLiteral("Take %1").arg(i), i));

  const QList<LocalRecording> kept = list();
  ASSERT_EQ(kept.size(), 5);
  EXPECT_EQ(kept.first().name, "Take 6");
  EXPECT_EQ(kept.last().name, "Take 2");
  EXPECT_EQ(stored().size(), 5);
  QStringList expectedFiles;
  for (const LocalRecording& r : kept) {
    expectedFiles << QFileInfo(r.filePath).fileName();
    QFile copy(r.filePath);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << r.name.toStdString();
    EXPECT_EQ(copy.readAll(), "0123456789");
  }
  // The list runs from newest to oldest while the folder is read in name order, so the expected
  // names are sorted before the two are compared.
  expectedFiles.sort();
  EXPECT_EQ(filesInFolder(), expectedFiles);  // the first save's copy is gone
  EXPECT_TRUE(QFile::exists(recording));       // copied, not moved
}

TEST_F(LocalCopies, TheCopyIsAnMp4OnlyForALowerCaseMp4Source) {
  struct Case {
    const char* source;
    const char* extension;
  };
  // The suffix match is case-sensitive: "LOUD.MP4" becomes .m4a just as a .wav or a name without a
  // suffix does. The bytes play no part, since each source here holds the same text.
  const std::vector<Case> cases = {
      {"screen.mp4", ".mp4"}, {"voice.m4a", ".m4a"}, {"memo.wav", ".m4a"}, {"LOUD.MP4", ".m4a"}, {"noext", ".m4a"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(save(source(QString::fromLatin1(c.source)), QStringLiteral("x"))) << c.source;
    // The save helper moved the clock on, so the copy just made is the newest and comes first.
    const LocalRecording newest = list().first();
    EXPECT_TRUE(newest.filePath.endsWith(QString::fromLatin1(c.extension))) << c.source;
    EXPECT_EQ(QFileInfo(newest.filePath).completeBaseName(), newest.id) << c.source;
  }
}

TEST_F(LocalCopies, TheStoredEntryKeepsItsKeyOrderAndARealDuration) {
  ASSERT_TRUE(save(source(QStringLiteral("a.m4a")), QStringLiteral("Voice \"memo\""), 0.0));
  ASSERT_EQ(stored().size(), 1);
  // The id is the save time in milliseconds since the epoch. The date is built in local time, as
  // the stored createdAt is written without an offset, so the expectation holds in whatever time
  // zone the test runs.
  const QString id = QString::number(QDateTime(QDate(2026, 3, 5), QTime(9, 15, 2, 123)).toMSecsSinceEpoch());
  const QString path = localCopies.folderPath() + "/" + id + ".m4a";
  // The text is compared whole because key order and number form are both part of the format: the
  // quotes in the name are escaped, and a zero duration is written 0.0, not 0.
  EXPECT_EQ(stored().first(), QStringLiteral(R"({"id":"%1","name":"Voice \"memo\"","filePath":"%2","createdAt":"2026-03-05T09:15:02.123","duration":0.0})")
                                  .arg(id, path));
  ASSERT_TRUE(save(source(QStringLiteral("b.m4a")), QStringLiteral("b"), 12.5));
  // New entries go to the front of the stored list, so first() is now the second save.
  EXPECT_TRUE(stored().first().endsWith(R"("duration":12.5})"));
}

TEST_F(LocalCopies, AnUnreadableEntryIsSkippedAndTheOthersKept) {
  const QString a = source(QStringLiteral("1.m4a"));
  const QString b = source(QStringLiteral("2.m4a"));
  struct Case {
    const char* name;
    QString bad;
  };
  const std::vector<Case> cases = {
      {"not JSON", "{\"id\": "},
      {"duration missing", R"({"id":"9","name":"n","filePath":"/x","createdAt":"2026-03-05T09:00:00.000"})"},
      {"wrong type", R"({"id":9,"name":"n","filePath":"/x","createdAt":"2026-03-05T09:00:00.000","duration":1.0})"},
      {"bad date", R"({"id":"9","name":"n","filePath":"/x","createdAt":"yesterday","duration":1.0})"},
  };
  for (const Case& c : cases) {
    // The bad entry sits between two good ones, which shows that reading neither stops at it nor
    // loses what came before it.
    preferences->setStringList("local_recordings", {entry("2", "2026-03-05T09:00:02.000", b), c.bad,
                                                    entry("1", "2026-03-05T09:00:01.000", a)});
    const QList<LocalRecording> read = list();
    ASSERT_EQ(read.size(), 2) << c.name;
    EXPECT_EQ(read[0].id, "2") << c.name;
    EXPECT_EQ(read[1].id, "1") << c.name;
  }
  // A save after it keeps the readable ones.
  ASSERT_TRUE(save(source(QStringLiteral("3.m4a")), QStringLiteral("new")));
  const QList<LocalRecording> after = list();
  ASSERT_EQ(after.size(), 3);
  EXPECT_EQ(after[0].name, "new");
  EXPECT_EQ(after[1].id, "2");
}

TEST_F(LocalCopies, SevenStoredEntriesAreTrimmedToTheNewestFive) {
  QDir().mkpath(localCopies.folderPath());
  QStringList entries;
  QStringList paths;
  // Written out of order; ids 1 and 2 are the oldest.
  for (int id : {3, 1, 7, 5, 2, 6, 4}) {
    const QString path = source(QStringLiteral("%1.m4a").arg(id));
    paths << path;
    // The createdAt second equals the id, so id 7 is the newest whatever place it has in the list.
    entries << entry(QString::number(id), QStringLiteral("2026-03-05T09:00:0%1.000").arg(id), path);
  }
  preferences->setStringList("local_recordings", entries);
  // Nothing is saved here: reading alone sorts by createdAt, trims to five and writes the shorter
  // list back. The files of the dropped entries are deleted through their filePath, although they
  // lie outside the service's own folder.
  const QList<LocalRecording> kept = list();
  QStringList ids;
  for (const LocalRecording& r : kept) ids << r.id;
  EXPECT_EQ(ids, (QStringList{"7", "6", "5", "4", "3"}));
  EXPECT_EQ(stored().size(), 5);
  EXPECT_FALSE(QFile::exists(dir.filePath("1.m4a")));
  EXPECT_FALSE(QFile::exists(dir.filePath("2.m4a")));
  EXPECT_TRUE(QFile::exists(dir.filePath("3.m4a")));
}

TEST_F(LocalCopies, ACopyThatAFailedUploadStillNamesIsNeverTheOnePruned) {
  ASSERT_TRUE(save(source(QStringLiteral("kept_without_a_team.mp4")), QStringLiteral("Only copy")));
  const QString onlyCopy = list().first().filePath;
  // Its upload failed: the row offers Retry from this copy.
  app::PendingItem row;
  row.id = QStringLiteral("pending_1");
  row.type = app::PendingItemType::recording;
  row.displayName = QStringLiteral("Only copy");
  row.state = app::PendingItemState::failed;
  row.localBackupPath = onlyCopy;
  // The link between the row and the copy is localBackupPath. While a stored row names that path,
  // pruning passes the copy over and takes the next oldest.
  preferences->setStringList(app::PendingItem::kPreferenceKey, {QString::fromUtf8(row.toJsonString())});

  // Six more saves make seven copies in all. The protected one counts towards the five, so "Take
  // 2" and "Take 3" go in its stead.
  for (int i = 2; i <= 7; ++i) ASSERT_TRUE(save(source(QStringLiteral("later.mp4")), QStringLiteral("Take %1").arg(i)));
  QStringList names;
  for (const LocalRecording& r : list()) names << r.name;
  // Five kept: the copy the service does not have, and the four newest.
  EXPECT_EQ(names, (QStringList{"Take 7", "Take 6", "Take 5", "Take 4", "Only copy"}));
  EXPECT_TRUE(QFile::exists(onlyCopy));
  EXPECT_EQ(filesInFolder().size(), 5);

  // Once its row is gone (uploaded, or deleted by the user), it goes the ordinary way.
  preferences->setStringList(app::PendingItem::kPreferenceKey, {});
  // Without the row, "Only copy" is simply the oldest again, and this save pushes it out.
  ASSERT_TRUE(save(source(QStringLiteral("later.mp4")), QStringLiteral("Take 8")));
  EXPECT_EQ(list().size(), 5);
  EXPECT_FALSE(QFile::exists(onlyCopy));
}

TEST_F(LocalCopies, DeleteByIdRemovesTheEntryEvenWhenItsFileIsGone) {
  ASSERT_TRUE(save(source(QStringLiteral("a.mp4")), QStringLiteral("a")));
  ASSERT_TRUE(save(source(QStringLiteral("b.mp4")), QStringLiteral("b")));
  const QList<LocalRecording> before = list();
  ASSERT_EQ(before.size(), 2);
  ASSERT_TRUE(QFile::remove(before[1].filePath));  // deleted outside the app
  // An unknown id answers false and leaves the list as it was.
  EXPECT_FALSE(QCoro::waitFor(localCopies.deleteRecording(QStringLiteral("404"))));
  EXPECT_EQ(list().size(), 2);
  // The entry is what counts: its file is already missing, yet the delete answers true and the
  // entry goes.
  EXPECT_TRUE(QCoro::waitFor(localCopies.deleteRecording(before[1].id)));
  EXPECT_TRUE(QCoro::waitFor(localCopies.deleteRecording(before[0].id)));
  EXPECT_TRUE(list().isEmpty());
  EXPECT_TRUE(filesInFolder().isEmpty());
}

TEST_F(LocalCopies, TwoSavesInOneMillisecondKeepTwoCopies) {
  const QString a = source(QStringLiteral("a.m4a"), "first");
  const QString b = source(QStringLiteral("b.m4a"), "second");
  // Calls the service directly, since the save helper would move the clock. Both saves see the
  // same millisecond, so an id taken from the time alone would give the two copies one file name.
  ASSERT_TRUE(QCoro::waitFor(localCopies.saveRecording(a, QStringLiteral("a"), 0)));
  ASSERT_TRUE(QCoro::waitFor(localCopies.saveRecording(b, QStringLiteral("b"), 0)));
  const QList<LocalRecording> kept = list();
  ASSERT_EQ(kept.size(), 2);
  EXPECT_NE(kept[0].filePath, kept[1].filePath);
  EXPECT_EQ(filesInFolder().size(), 2);
}

// A recording can be gigabytes: its copy must leave the event loop turning.
TEST_F(LocalCopies, TheCopyRunsWhileTheEventLoopKeepsTurning) {
  const QString big = dir.filePath(QStringLiteral("big.mp4"));
  {
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray block(1024 * 1024, 'v');
    for (int i = 0; i < 200; ++i) ASSERT_EQ(file.write(block), block.size());
  }
  int turns = 0;
  QTimer turning;
  // A zero-interval timer fires once per pass of the event loop, so turns counts the passes made
  // while the copy runs.
  turning.setInterval(0);
  QObject::connect(&turning, &QTimer::timeout, [&] { ++turns; });
  turning.start();
  // Starts below the threshold, so a save that never reaches the assignment cannot pass the check.
  int turnsWhenDone = -1;
  // Everything is handed over as a parameter because the lambda object dies at the end of this
  // statement, and captures would die with it, while parameters live in the coroutine's frame. The
  // count is taken right where the save resumes, so later passes are not included.
  auto saving = [](LocalRecordingsService& copies, QString path, int& turnsSoFar, int& out) -> QCoro::Task<bool> {
    auto copy = copies.saveRecording(path, QStringLiteral("big"), 1.0);
    const bool saved = co_await copy;
    out = turnsSoFar;
    co_return saved;
  }(localCopies, big, turns, turnsWhenDone);
  ASSERT_TRUE(QCoro::waitFor(std::move(saving)));
  turning.stop();
  EXPECT_GE(turnsWhenDone, 3) << "the copy blocked the UI thread";
  const QList<LocalRecording> kept = list();
  ASSERT_EQ(kept.size(), 1);
  EXPECT_EQ(QFileInfo(kept[0].filePath).size(), QFileInfo(big).size());
}

TEST_F(LocalCopies, TwoSavesUnderWayAtOnceKeepTwoCopies) {
  const QString a = source(QStringLiteral("a.m4a"), "first");
  const QString b = source(QStringLiteral("b.m4a"), "second");
  // QCoro tasks start running when called, so the second save begins before the first has been
  // waited for. Neither may take the other's file name or overwrite its entry in the stored list.
  auto first = localCopies.saveRecording(a, QStringLiteral("a"), 0);
  auto second = localCopies.saveRecording(b, QStringLiteral("b"), 0);
  ASSERT_TRUE(QCoro::waitFor(std::move(first)));
  ASSERT_TRUE(QCoro::waitFor(std::move(second)));
  const QList<LocalRecording> kept = list();
  ASSERT_EQ(kept.size(), 2);
  EXPECT_NE(kept[0].filePath, kept[1].filePath);
  EXPECT_EQ(filesInFolder().size(), 2);
}

