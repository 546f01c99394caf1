// The recovery run after each load of the initial data, against a fake
// runner on the real engine channel, the real library and local copies:
// which pending item a backup belongs to, which are left alone, and that
// runs repeated or overlapping keep one local copy per backup.
#include "BackupRunnerFake.h"
#include "LibraryTestKit.h"

#include "features/library/LibraryProvider.h"
#include "services/Preferences.h"
#include "features/library/rows/PendingRowLook.h"
#include "features/recording/RecordingAutoRecovery.h"
#include "native/RecordingRecoveryClient.h"
#include "services/ApiClient.h"
#include "services/LocalRecordingsService.h"
#include "services/RecordingRecoveryService.h"
#include "utils/PrivateTempFolder.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using app::PendingItem;
using app::PendingItemState;
using recoverytest::BackupRunnerFake;

// One app's worth of the parts the run uses, over fresh preferences.
struct Rig {
  // Members are declared in dependency order, since each one may be built from those above it.
  // Destruction runs in reverse, so the fake runner clears its handler while the messenger is
  // still there.
  librarytest::OwnPreferences prefs;
  engine::BinaryMessenger messenger;
  BackupRunnerFake runner{messenger.runner()};
  app::ApiClient client;
  app::LibraryProvider library{*prefs.store, &client};
  app::RecordingRecoveryClient recoveryClient{messenger.app()};
  app::RecordingRecoveryService service{recoveryClient};
  QTemporaryDir documents;
  app::LocalRecordingsService localCopies{*prefs.store, documents.path()};
  // Works on the library's own item store, so what a run changes in an item can be read back
  // through library.getPendingItem.
  app::RecordingAutoRecovery recovery{library.pendingItemStore(), service, *prefs.store, localCopies};

  void run() { librarytest::run(recovery.autoRecoverInterruptedRecordings()); }
  QList<app::LocalRecording> copies() { return librarytest::run(localCopies.getLocalRecordings()); }
};

// Holds what outlives a single Rig: the folder with the rebuilt files, and the log, which a test
// looping over cases has to clear itself.
class AutoRecovery : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The service address is a loopback port with nothing listening, so a request made by a Rig's
    // ApiClient has no server to reach.
    sessiontest::initializeConfig(QStringLiteral("http://127.0.0.1:%1/v2").arg(sessiontest::closedLoopbackPort()));
  }
  // A fatal failure here keeps the test body from running, so no test goes on to write its files
  // into a folder that was never made.
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }

  // A rebuilt file on disk that the runner names for `id`.
  QString rebuildOf(Rig& rig, const QString& id) {
    // The id is part of the name, so several backups in one test get separate files in the shared
    // folder.
    const QString path = dir.filePath("recovered_" + id + ".mp4");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes are filler. The QFile closes when the function returns, so the file is complete on
    // disk before a run asks for it.
    file.write(QByteArray(4096, 'v'));
    // Replaces the whole scripted answer for the id. A test that also wants missingSeconds or
    // durationSeconds has to set them after this call.
    rig.runner.rebuilds[id] = {path, std::nullopt};
    return path;
  }

  // Leaves every case with the same name, error and retry count, so the cases differ only in id,
  // state, segment backup and local copy.
  static PendingItem item(const QString& id, PendingItemState state, std::optional<QString> segmentBackupId,
                          std::optional<QString> localBackupPath = std::nullopt) {
    PendingItem p = librarytest::makePendingItem(id, state);
    p.displayName = QStringLiteral("Standup");
    p.segmentBackupId = segmentBackupId;
    p.localBackupPath = localBackupPath;
    // The error text and the retry count of 2 are values a test can recognise, so it shows if
    // linking overwrites them.
    p.errorMessage = QStringLiteral("Upload failed");
    p.retryCount = 2;
    return p;
  }

  sessiontest::LogCapture log;
  QTemporaryDir dir;
};

// A file the recorder left in the private temporary folder.
QString temporaryLeftover(const QString& name) {
  // Being inside the private temporary folder is the point: the case using this file expects its
  // path to be replaced by the rebuilt one although the file exists, while a copy elsewhere is
  // kept.
  const QString path = app::PrivateTempFolder::path() + QLatin1Char('/') + name;
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(2048, 'x'));  // an mdat without its moov
  return path;
}

TEST_F(AutoRecovery, EachBackupGoesToItsFailedItemOrBecomesALocalCopy) {
  // linked means the item now points at the rebuilt file. linkedKeepingCopy means it is marked
  // recovered but keeps its own local copy. unchanged means its JSON stays the same, and copied
  // means the backup became a local recording instead.
  enum class Outcome { linked, linkedKeepingCopy, unchanged, copied };
  const QString wholeCopy = dir.filePath("take.mp4");
  // Opening for writing creates an empty file, which is enough: the case only needs a file that
  // exists outside the private temporary folder.
  QFile(wholeCopy).open(QIODevice::WriteOnly);
  struct Case {
    const char* name;
    std::optional<PendingItem> pending;
    Outcome outcome;
    QString logged;
  };
  // One backup id serves all cases. An item matches it either by its own id or by its
  // segmentBackupId, and the table covers both ways.
  const QString backup = QStringLiteral("bk_7c2e");
  const std::vector<Case> cases = {
      {"failed item stored under the backup's id", item(backup, PendingItemState::failed, std::nullopt), Outcome::linked,
       "🔗 Linking recovered backup to existing PendingItem: bk_7c2e"},
      {"failed item whose segment backup it is", item("file_77", PendingItemState::failed, backup), Outcome::linked,
       "🔍 Found PendingItem by segmentBackupId: file_77"},
      {"uploading", item("file_77", PendingItemState::uploading, backup), Outcome::unchanged,
       "⏭️ Skipping recovery for file_77 — already in state uploading"},
      {"processing", item("file_77", PendingItemState::processing, backup), Outcome::unchanged,
       "already in state processing"},
      {"active", item(backup, PendingItemState::active, std::nullopt), Outcome::unchanged, "already in state active"},
      {"preparing", item(backup, PendingItemState::preparing, std::nullopt), Outcome::unchanged,
       "already in state preparing"},
      {"completed", item("file_77", PendingItemState::completed, backup), Outcome::unchanged,
       "already in state completed"},
      {"failed with a whole local copy", item("file_77", PendingItemState::failed, backup, wholeCopy),
       Outcome::linkedKeepingCopy, "🔗 Linking recovered backup to existing PendingItem: file_77"},
      {"failed with the recorder's unfinished output",
       item("file_77", PendingItemState::failed, backup, temporaryLeftover("meeting_recording_17_chunk_backup.mp4")),
       Outcome::linked, "🔗 Linking recovered backup to existing PendingItem: file_77"},
      {"failed with a local copy that is gone",
       item("file_77", PendingItemState::failed, backup, QStringLiteral("/b/take.mp4")), Outcome::linked,
       "🔗 Linking recovered backup to existing PendingItem: file_77"},
      {"no pending item", std::nullopt, Outcome::copied,
       "✅ Saved to LocalRecordings: Weekly sync (segments preserved for 7 days)"},
      {"an item of another backup", item("file_9", PendingItemState::failed, QStringLiteral("bk_other")),
       Outcome::copied, "💾 No fileId or matching item - saving to LocalRecordings: Weekly sync"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    // A new Rig for each case brings fresh preferences, so no item or local copy from an earlier
    // case can match the shared backup id.
    Rig rig;
    QVariantMap element = BackupRunnerFake::element(backup, "Weekly sync", 13);
    // Replaces the 130.0 that 13 segments would give with a fractional length. The local copy
    // keeps 125.7, while the item stores whole seconds and ends at 125.
    element["estimatedDuration"] = 125.7;
    rig.runner.backups = QVariantList{element};
    const QString rebuilt = rebuildOf(rig, backup);
    if (c.pending) rig.library.addPendingItem(*c.pending);

    rig.run();

    EXPECT_TRUE(log.has(c.logged));
    // The calls are the same for every outcome: old backups are pruned, the rest listed, and the
    // backup rebuilt even when its item is then left alone.
    EXPECT_EQ(rig.runner.calls, (QStringList{"cleanupOldRecordings:7", "getIncompleteRecordings", "recoverRecording:" + backup}));
    const QList<app::LocalRecording> copies = rig.copies();
    // Fatal on a mismatch, because copies[0] is read next and would be out of range in an empty
    // list.
    ASSERT_EQ(copies.size(), c.outcome == Outcome::copied ? 1 : 0);
    if (c.outcome == Outcome::copied) {
      EXPECT_EQ(copies[0].name, "Weekly sync");
      EXPECT_DOUBLE_EQ(copies[0].duration, 125.7);
      EXPECT_TRUE(QFile::exists(copies[0].filePath));
    }
    if (c.pending) {
      const std::optional<PendingItem> after = rig.library.getPendingItem(c.pending->id);
      ASSERT_TRUE(after.has_value());
      if (c.outcome == Outcome::linked || c.outcome == Outcome::linkedKeepingCopy) {
        // Linking does not move the item out of failed. It only gains a file and the recovered
        // mark, so the user can still retry it.
        EXPECT_EQ(after->state, PendingItemState::failed);
        // The two linked outcomes differ only here: the rebuilt path replaces a missing, vanished
        // or unfinished copy, but not a whole one.
        EXPECT_EQ(after->localBackupPath, c.outcome == Outcome::linked ? rebuilt : wholeCopy);
        EXPECT_TRUE(after->recovered);
        EXPECT_TRUE(after->statusMessage().startsWith("Recovered · ")) << after->statusMessage().toStdString();
        EXPECT_EQ(after->segmentBackupId, backup);
        EXPECT_EQ(after->recordingDuration, std::chrono::seconds(125));
        // A full rebuild keeps the earlier error text. A partial one replaces it, as the next test
        // shows.
        EXPECT_EQ(after->errorMessage, QStringLiteral("Upload failed"));
        EXPECT_EQ(after->retryCount, 2);
        EXPECT_TRUE(app::PendingRowLook::of(*after).canRetry);
      } else {
        // Comparing the whole JSON catches a change to any stored field, not just to those the
        // linked cases look at.
        EXPECT_EQ(after->toJson(), c.pending->toJson());
      }
    }
    EXPECT_TRUE(QFile::exists(rebuilt)) << "the rebuilt file is never deleted";
    // methods() drops the arguments and contains() compares whole names, so the
    // cleanupOldRecordings call of every run does not count here.
    EXPECT_FALSE(rig.runner.methods().contains("cleanupRecording")) << "no backup is ever deleted";
  }
}

TEST_F(AutoRecovery, APartialRebuildLinkedToItsItemSaysHowMuchIsMissing) {
  Rig rig;
  const QString backup = QStringLiteral("bk_part");
  rig.runner.backups = QVariantList{BackupRunnerFake::element(backup, "Weekly sync", 13)};
  const QString rebuilt = rebuildOf(rig, backup);
  // Setting this makes the fake answer with a map marked partial instead of a bare path.
  rig.runner.rebuilds[backup].missingSeconds = 8.0;
  rig.library.addPendingItem(item(backup, PendingItemState::failed, std::nullopt));

  rig.run();

  const PendingItem linked = *rig.library.getPendingItem(backup);
  EXPECT_EQ(linked.state, PendingItemState::failed);
  EXPECT_EQ(linked.localBackupPath, rebuilt);
  EXPECT_EQ(linked.segmentBackupId, backup);
  // The missing seconds take the place of the item's earlier "Upload failed", so the row tells the
  // user that the recovered file is incomplete.
  EXPECT_EQ(linked.errorMessage, QStringLiteral("Recording recovered with 8 s missing"));
  EXPECT_EQ(rig.runner.calls.filter("cleanupRecording"), QStringList{}) << "the backup is kept";
}

TEST_F(AutoRecovery, ABackupThatCannotBeRebuiltLeavesTheNextOnesToBeHandled) {
  Rig rig;
  // The three backups that fail come first and the good one last, so D is only saved if no failure
  // ends the loop. bk_null has no scripted rebuild, and the fake therefore answers null for it.
  rig.runner.backups = QVariantList{BackupRunnerFake::element("bk_null", "A"), BackupRunnerFake::element("bk_err", "B"),
                                    BackupRunnerFake::element("bk_gone", "C"), BackupRunnerFake::element("bk_ok", "D")};
  rig.runner.rebuilds["bk_err"] = {std::nullopt, BackupRunnerFake::Error{"RECOVERY_FAILED", "segments unreadable"}};
  // Names a file that is never written, so the rebuild seems to succeed and only the run's own
  // check for the file can reject it.
  rig.runner.rebuilds["bk_gone"] = {dir.filePath("recovered_bk_gone.mp4"), std::nullopt};
  rebuildOf(rig, "bk_ok");

  rig.run();

  EXPECT_EQ(rig.runner.calls.filter("recoverRecording"),
            (QStringList{"recoverRecording:bk_null", "recoverRecording:bk_err", "recoverRecording:bk_gone",
                         "recoverRecording:bk_ok"}));
  EXPECT_TRUE(log.has("⚠️ Recovery returned null for: bk_null"));
  // The service turns the runner's error into an empty result, so at this level an error and a
  // null answer log the same line.
  EXPECT_TRUE(log.has("⚠️ Recovery returned null for: bk_err"));
  EXPECT_TRUE(log.has("⚠️ Recovered file does not exist: " + dir.filePath("recovered_bk_gone.mp4")));
  const QList<app::LocalRecording> copies = rig.copies();
  ASSERT_EQ(copies.size(), 1);
  EXPECT_EQ(copies[0].name, "D");
}

TEST_F(AutoRecovery, WithoutBackupsTheRunOnlyPrunesAndLists) {
  Rig rig;
  // A failed item with no backup listed shows that the rebuild step is driven by the runner's
  // listing and not by the items.
  rig.library.addPendingItem(item("rec_1", PendingItemState::failed, std::nullopt));
  rig.run();
  EXPECT_EQ(rig.runner.calls, (QStringList{"cleanupOldRecordings:7", "getIncompleteRecordings"}));
  EXPECT_TRUE(log.has("📦 LibraryProvider initialized, pending items count: 1"));
  // Fields that are not set are printed as null, which tells an item without a backup from one
  // with an empty value.
  EXPECT_TRUE(log.has("  📋 PendingItem: rec_1 (segmentBackupId: null, localBackupPath: null)"));
  EXPECT_TRUE(log.has("📦 No incomplete recordings found"));
  EXPECT_TRUE(rig.copies().isEmpty());
}

TEST_F(AutoRecovery, RepeatedRunsKeepOneLocalCopyPerBackupAndLeaveLinkedItemsAlone) {
  Rig rig;
  rig.runner.backups = QVariantList{BackupRunnerFake::element("bk_linked", "Standup"),
                                    BackupRunnerFake::element("bk_alone", "Retro")};
  rebuildOf(rig, "bk_linked");
  rebuildOf(rig, "bk_alone");
  rig.library.addPendingItem(item("file_1", PendingItemState::failed, QStringLiteral("bk_linked")));
  // Older copies of other recordings, which a repeated copy would push out of the kept few.
  const QString older = dir.filePath("older.m4a");
  QFile(older).open(QIODevice::WriteOnly);
  for (int i = 0; i < 4; ++i) {  // one fewer than the five kept
    // Saved through the same service the run uses, so the four old entries and the copy of Retro
    // share the limit of five.
    ASSERT_TRUE(librarytest::run(rig.localCopies.saveRecording(older, QString("Old %1").arg(i), 1.0)));
  }

  rig.run();
  const QList<app::LocalRecording> afterFirst = rig.copies();
  // Taken after the first run, which is the one that links the item. The later runs are compared
  // with this state.
  const QJsonObject linked = rig.library.getPendingItem("file_1")->toJson();
  rig.run();
  rig.run();

  const QList<app::LocalRecording> afterThird = rig.copies();
  ASSERT_EQ(afterThird.size(), afterFirst.size());
  // The ids are compared because the size alone would not show a repeated copy: a second Retro
  // would push out the oldest entry and the count would still be five.
  for (qsizetype i = 0; i < afterFirst.size(); ++i) EXPECT_EQ(afterThird[i].id, afterFirst[i].id);
  EXPECT_EQ(afterThird.size(), 5);
  EXPECT_EQ(rig.copies().first().name, "Retro");
  EXPECT_EQ(rig.library.getPendingItem("file_1")->toJson(), linked);
  EXPECT_EQ(rig.runner.calls.count("cleanupOldRecordings:7"), 3);
  EXPECT_EQ(rig.runner.calls.count("recoverRecording:bk_alone"), 1) << "a saved backup is not rebuilt again";
  // A linked backup is rebuilt on each of the three runs, unlike the saved one. The item is what
  // stays untouched.
  EXPECT_EQ(rig.runner.calls.count("recoverRecording:bk_linked"), 3);
  // The first run links the item, so only the second and third find it failed with a backup
  // already in place.
  EXPECT_EQ(log.count("already in state failed with backup"), 2);
}

TEST_F(AutoRecovery, ARunStartedWhileOneIsGoingFollowsIt) {
  Rig rig;
  rig.runner.backups = QVariantList{BackupRunnerFake::element("bk_alone", "Retro")};
  rebuildOf(rig, "bk_alone");

  // Both runs are started before either is waited for, so the second call arrives while the first
  // is under way.
  auto first = rig.recovery.autoRecoverInterruptedRecordings();
  auto second = rig.recovery.autoRecoverInterruptedRecordings();
  librarytest::run(std::move(first));
  librarytest::run(std::move(second));

  // The first run's three calls come before the second's two, so the runs do not interleave. The
  // second then finds the backup saved and asks for no rebuild.
  EXPECT_EQ(rig.runner.calls, (QStringList{"cleanupOldRecordings:7", "getIncompleteRecordings", "recoverRecording:bk_alone",
                                           "cleanupOldRecordings:7", "getIncompleteRecordings"}));
  EXPECT_EQ(rig.copies().size(), 1);
}

// A recording cut off by a kill is uploaded by the next load with no click,
// once, with the length of what was rebuilt; a retry that failed waits for
// the user.
TEST_F(AutoRecovery, ARecoveredRecordingIsUploadedOnceWithNoClick) {
  Rig rig;
  const QString backup = QStringLiteral("bk_killed");
  // Six segments give an estimate of 60 s, the runner reports 50 s rebuilt, and the item stores 1
  // s. Three different values show which one wins.
  rig.runner.backups = QVariantList{BackupRunnerFake::element(backup, "Standup", 6)};
  const QString rebuilt = rebuildOf(rig, backup);
  rig.runner.rebuilds[backup].durationSeconds = 50.0;
  PendingItem killed = item("file_k", PendingItemState::failed, backup,
                            temporaryLeftover("meeting_recording_42_chunk_backup.mp4"));
  // Unlike the items of the other tests, this one has had no attempt and carries no error, which
  // is how a recording cut off by a kill looks.
  killed.retryCount = 0;
  killed.errorMessage.reset();
  killed.recordingDuration = std::chrono::seconds(1);  // the last stored tick
  rig.library.addPendingItem(killed);
  QList<PendingItem> uploaded;
  rig.recovery.setUploader([&](PendingItem p) -> QCoro::Task<> {
    uploaded << p;
    // As the retry does: the attempt counts, and this one fails.
    rig.library.incrementPendingItemRetryCount(p.id);
    // The body awaits nothing, and without this statement the lambda would not be a coroutine.
    co_return;
  });

  rig.run();
  ASSERT_EQ(uploaded.size(), 1);
  EXPECT_EQ(uploaded[0].id, "file_k");
  EXPECT_EQ(uploaded[0].localBackupPath, rebuilt);
  EXPECT_EQ(uploaded[0].recordingDuration, std::chrono::seconds(50)) << "the rebuilt length, not the last tick";
  EXPECT_TRUE(uploaded[0].recovered);
  EXPECT_EQ(uploaded[0].statusMessage(), "Recovered · Recording interrupted · Retry");

  rig.run();
  EXPECT_EQ(uploaded.size(), 1) << "a failed automatic upload is not repeated";
  EXPECT_TRUE(rig.library.getPendingItem("file_k")->recovered);
}

}  // namespace
