// The pending-item map without the network: restore, persist, re-keying,
// duration ticks, the folder filter and the scheduling of processing checks.
#include "LibraryTestKit.h"
#include "TestWait.h"
#include "IdleApiClient.h"

#include "features/library/LibraryProvider.h"
#include "services/Preferences.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using app::LibraryProvider;
using app::PendingItem;
using app::PendingItemState;
using app::PendingItemType;
using namespace librarytest;
using namespace std::chrono_literals;

namespace {

// Holds a string list with one JSON object per item, in map order.
const QString kKey = QStringLiteral("pending_items");

// Reads the store directly instead of asking a provider, so it shows what a restart would find. An
// unset key gives an empty list, and an entry that does not parse gives an empty id rather than
// being left out, so a bad entry still shows in comparisons.
QStringList storedIds(const app::Preferences& prefs) {
  QStringList ids;
  for (const QString& text : prefs.getStringList(kKey).value_or(QStringList()))
    ids << QJsonDocument::fromJson(text.toUtf8()).object().value("id").toString();
  return ids;
}

// Holds no provider on purpose of the restart tests, which build two in turn on the same store.
class PendingItems : public ::testing::Test {
 protected:
  OwnPreferences prefs;
  testsupport::IdleApiClient client;
  VirtualTime time;
  LogCapture log;
};

}  // namespace

// One restart with an item in every state: what was being recorded comes
// back failed for a retry; a finished upload (processing) and one the
// runner's background session may still finish (uploading) keep their
// state and are checked for their file record; the rest stay as they were.
TEST_F(PendingItems, SurviveARestartEachStateAsItShould) {
  struct Case {
    const char* id;
    PendingItemState before;
    std::optional<PendingItemState> after;  // none: not stored
    bool checked;
  };
  const std::vector<Case> cases = {
      {"pending_prep", PendingItemState::preparing, PendingItemState::failed, false},
      {"pending_rec", PendingItemState::active, PendingItemState::failed, false},
      {"file_up", PendingItemState::uploading, PendingItemState::uploading, true},
      {"file_proc", PendingItemState::processing, PendingItemState::processing, true},
      {"file_done", PendingItemState::completed, std::nullopt, false},
      {"file_failed", PendingItemState::failed, PendingItemState::failed, false},
  };
  {
    // The block destroys the first provider before the second one is built, as a restart would, so
    // the two are not alive on the same store at once.
    LibraryProvider before{*prefs.store, &client};
    for (const Case& c : cases) {
      PendingItem item = makePendingItem(c.id, c.before, PendingItemType::fileUpload);
      // Values unlike an empty item's, so that a field lost on the way through the store would
      // show after the restart.
      item.progress = 0.4;
      item.localBackupPath = "/tmp/backup.mp4";
      item.errorMessage = "Slow network";
      before.addPendingItem(item);
    }
    // This holds even for the processing item: checks begin with a state update or a restore.
    EXPECT_EQ(time.clock.pendingTimers(), 0) << "adding an item starts no check";
  }
  // Taken before the restart. The restore turns preparing and active into failed in memory, and
  // comparing with this copy shows that the change is not written to the store.
  const QStringList storedBefore = prefs.store->getStringList(kKey).value();

  LibraryProvider after{*prefs.store, &client};
  run(after.initialization());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::optional<PendingItem> item = after.getPendingItem(c.id);
    // file_done is the row without a later state: the new provider must not know it, and the loop
    // moves on before anything is dereferenced.
    ASSERT_EQ(item.has_value(), c.after.has_value());
    if (!item) continue;
    EXPECT_EQ(item->state, *c.after);
    EXPECT_EQ(after.hasProcessingCheck(c.id), c.checked);
    // Every other field survives.
    EXPECT_EQ(item->progress, 0.4);
    EXPECT_EQ(item->localBackupPath, "/tmp/backup.mp4");
    EXPECT_EQ(item->errorMessage, "Slow network");
    EXPECT_EQ(item->type, PendingItemType::fileUpload);
  }
  EXPECT_TRUE(log.has("⚠️ Restored pending item pending_rec as failed (was: active)"));
  // The first check falls due 3 s after the start, like one after an upload.
  EXPECT_EQ(time.clock.nextDue(), time.clock.now().addSecs(3));
  // The restore writes nothing back.
  EXPECT_EQ(prefs.store->getStringList(kKey).value(), storedBefore);

  // A restored upload that this run moves on follows this run's rules again:
  // back in uploading it is no longer checked.
  after.removePendingItem("file_proc");  // no request from this network-less test
  // From here file_up counts as an upload of this run, so the check left over from the restore
  // must be gone once its 3 s are up.
  after.updatePendingItemState("file_up", PendingItemState::uploading);
  time.clock.advance(3s);
  EXPECT_FALSE(after.hasProcessingCheck("file_up"));
}

// The checks fall due 3, 6 and 12 s apart; a restored upload the service
// does not know by then fails with its backups kept, so Retry is offered.
TEST_F(PendingItems, ARestoredUploadTheServiceNeverKnowsFailsAfterTheLastCheck) {
  {
    LibraryProvider before{*prefs.store, &client};
    PendingItem up = makePendingItem("file_up", PendingItemState::uploading);
    // Both backup references are set so the test can show that failing the item does not drop
    // them; a retry needs them.
    up.segmentBackupId = "seg_up";
    up.localBackupPath = "/tmp/backup_up.mp4";
    before.addPendingItem(up);
    before.addPendingItem(makePendingItem("file_proc", PendingItemState::processing));
  }
  LibraryProvider after{*prefs.store, &client};
  run(after.initialization());
  // Dereferences without a check, so it may be used just for ids that are in the map.
  const auto stateOf = [&](const char* id) { return after.getPendingItem(id)->state; };
  // The first two checks fall at 3 s and 9 s after the start. Neither may fail the upload yet.
  for (const auto wait : {3s, 6s}) {
    time.clock.advance(wait);
    // Lets the work set off by the check finish, so the next wait has been set before the clock
    // moves again.
    testsupport::drainEvents();
    EXPECT_EQ(stateOf("file_up"), PendingItemState::uploading);
  }
  // Now at 20 s. The last check is due at 3 + 6 + 12 = 21 s, so this stops one second short of it.
  time.clock.advance(11s);
  testsupport::drainEvents();
  EXPECT_EQ(stateOf("file_up"), PendingItemState::uploading) << "the last check is 12 s after the second";
  time.clock.advance(1s);
  testsupport::drainEvents();
  // The result of the last check arrives through the event loop, so the end of checking is waited
  // for. The assertion keeps the test from reading an unsettled item.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !after.hasProcessingCheck("file_up"); }));
  const PendingItem failed = *after.getPendingItem("file_up");
  EXPECT_EQ(failed.state, PendingItemState::failed);
  EXPECT_EQ(failed.errorMessage, QStringLiteral("The upload did not finish"));
  EXPECT_EQ(failed.segmentBackupId, QStringLiteral("seg_up"));
  EXPECT_EQ(failed.localBackupPath, QStringLiteral("/tmp/backup_up.mp4"));
  // It was restored at the same time, and its stored state says the upload had ended, so silence
  // from the service must not turn it into a failed one.
  EXPECT_EQ(stateOf("file_proc"), PendingItemState::processing) << "a finished upload is not failed";
}

// The runner may wait minutes between tries of a session it resumed: while
// it says it still holds one for the file, the row stays uploading and is
// checked again; once it holds none, the row fails.
TEST_F(PendingItems, ARestoredUploadTheRunnerStillHoldsIsCheckedAgainNotFailed) {
  {
    LibraryProvider before{*prefs.store, &client};
    before.addPendingItem(makePendingItem("file_up", PendingItemState::uploading));
  }
  LibraryProvider after{*prefs.store, &client};
  bool runnerHolds = true;
  QStringList asked;
  // Installed before initialization, so it is in place when the first restored check runs. It
  // notes the ids it is asked about and answers from a flag the test flips later.
  after.pendingItemStore().setUploadHolder([&](QString fileId) -> QCoro::Task<bool> {
    asked << fileId;
    co_return runnerHolds;
  });
  run(after.initialization());
  // One round is 21 s of virtual time and takes a freshly restored item through its three checks.
  const auto round = [&] {
    for (const auto wait : {3s, 6s, 12s}) {
      time.clock.advance(wait);
      testsupport::drainEvents();
    }
  };
  round();
  // One entry after three checks: the runner is asked when the last check would otherwise fail the
  // item, not at each check.
  EXPECT_EQ(asked, QStringList{"file_up"});
  EXPECT_EQ(after.getPendingItem("file_up")->state, PendingItemState::uploading);
  EXPECT_TRUE(after.hasProcessingCheck("file_up")) << "checked again";

  runnerHolds = false;
  round();
  // The second round brings one more question. This time the answer is no, and the item fails with
  // the same message as without a holder.
  EXPECT_EQ(asked.size(), 2);
  const PendingItem failed = *after.getPendingItem("file_up");
  EXPECT_EQ(failed.state, PendingItemState::failed);
  EXPECT_EQ(failed.errorMessage, QStringLiteral("The upload did not finish"));
}

TEST_F(PendingItems, AnUnreadableStoredEntryIsSkippedAndDroppedAtTheNextPersist) {
  const QString good = QString::fromUtf8(makePendingItem("file_ok", PendingItemState::failed).toJsonString());
  // Two kinds of bad entry around a good one: text that is not JSON, and valid JSON whose id is a
  // number instead of a string. Both must be skipped without losing the entry between them.
  prefs.store->setStringList(kKey, {"not json", good, R"({"id": 5})"});
  LibraryProvider provider{*prefs.store, &client};
  // No initialization has been awaited, so the stored items have to be available as soon as the
  // provider is built.
  EXPECT_EQ(idsOf(provider.pendingItems()), QStringList{"file_ok"});
  EXPECT_EQ(log.count("⚠️ Failed to parse pending item: "), 2);

  // A change to one item writes the whole map back. The skipped entries are not in the map, so
  // this write is what removes them from the store.
  provider.incrementPendingItemRetryCount("file_ok");
  EXPECT_EQ(storedIds(*prefs.store), QStringList{"file_ok"});
  EXPECT_EQ(provider.getPendingItem("file_ok")->retryCount, 1);
}

TEST_F(PendingItems, ReKeyingFindsTheRecordingByTempIdOrByTeamAndFolder) {
  struct Case {
    const char* name;
    std::optional<QString> tempFileId;
    QString folderId;
    QString expectedOldId;  // empty: none found
  };
  // A temp id found in the map decides alone. Otherwise the search goes by team and folder, and a
  // temp id that is no longer held ends in the same place as having none.
  const std::vector<Case> cases{
      {"the temp id held", "pending_other_folder", "fld_b", "pending_other_folder"},
      {"a temp id not held: first active pending recording of the team and folder", "pending_gone", "fld_a", "pending_2"},
      {"no temp id", std::nullopt, "fld_a", "pending_2"},
      {"nothing in that folder", std::nullopt, "fld_none", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row builds a new provider, which would otherwise restore the items of the row before.
    prefs.store->clear();
    LogCapture caseLog;
    LibraryProvider provider{*prefs.store, &client};
    // Before pending_2 in map order, each unfit for one reason.
    provider.addPendingItem(makePendingItem("pending_1", PendingItemState::uploading, PendingItemType::recording, "fld_a"));
    // Active, a recording and in the right folder; just the id, which does not start with
    // "pending_", rules it out.
    provider.addPendingItem(makePendingItem("file_3", PendingItemState::active, PendingItemType::recording, "fld_a"));
    provider.addPendingItem(makePendingItem("pending_4", PendingItemState::active, PendingItemType::fileUpload, "fld_a"));
    // Differs from pending_2 in the team alone, so matching by folder without the team would
    // wrongly pick it.
    provider.addPendingItem(makePendingItem("pending_5", PendingItemState::active, PendingItemType::recording, "fld_a", "team_x"));
    provider.addPendingItem(makePendingItem("pending_2", PendingItemState::active, PendingItemType::recording, "fld_a"));
    provider.addPendingItem(makePendingItem("pending_other_folder", PendingItemState::active, PendingItemType::recording, "fld_b"));
    const QStringList before = idsOf(provider.pendingItems());
    ChangeCounter changes(&provider);

    // The update names the real id, team, folder, temp id and backup path; the path must end up on
    // the re-keyed item.
    provider.updatePendingItemFileId({"file_real", "team_4b81d0e2", c.folderId, c.tempFileId, "/tmp/b.mp4", std::nullopt});

    if (c.expectedOldId.isEmpty()) {
      EXPECT_EQ(idsOf(provider.pendingItems()), before);
      EXPECT_EQ(changes.count(), 0);
      EXPECT_TRUE(caseLog.has("⚠️ No active pending item found for teamId: team_4b81d0e2, folderId: fld_none"));
      continue;
    }
    // The new id goes to the end of the map instead of taking the old place. Without a temp id
    // that gives pending_1, file_3, pending_4, pending_5, pending_other_folder, file_real.
    QStringList expected = before;
    expected.removeOne(c.expectedOldId);
    expected << "file_real";
    EXPECT_EQ(idsOf(provider.pendingItems()), expected);
    EXPECT_EQ(provider.getPendingItem("file_real")->localBackupPath, "/tmp/b.mp4");
    // The name was made from the old id, so finding it here shows that the item itself was carried
    // over and not created anew.
    EXPECT_EQ(provider.getPendingItem("file_real")->displayName, "Item " + c.expectedOldId);
    EXPECT_EQ(storedIds(*prefs.store), expected);
    // Taking out the old key and adding the new one must reach listeners as one change, with no
    // moment in between where the recording is missing.
    EXPECT_EQ(changes.count(), 1);
  }
}

TEST_F(PendingItems, DurationTicksOnlyTouchTheActiveRecordingAndAreNotStored) {
  LibraryProvider provider{*prefs.store, &client};
  provider.addPendingItem(makePendingItem("file_upload", PendingItemState::uploading));
  provider.addPendingItem(makePendingItem("pending_rec", PendingItemState::active));
  const QStringList stored = prefs.store->getStringList(kKey).value();
  ChangeCounter changes(&provider);

  // Naming an item does not force the tick on it: an item that is uploading and an id that does
  // not exist are both passed over silently.
  provider.updateActiveRecordingDuration(5s, QStringLiteral("file_upload"));
  provider.updateActiveRecordingDuration(5s, QStringLiteral("missing"));
  EXPECT_EQ(changes.count(), 0);
  EXPECT_FALSE(provider.getPendingItem("file_upload")->recordingDuration.has_value());

  // Without an id the provider finds the active recording itself.
  provider.updateActiveRecordingDuration(7s);
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(provider.getPendingItem("pending_rec")->recordingDuration, std::chrono::microseconds(7s));
  // A tick changes memory alone, so frequent ticks cause no writes. The snapshot was taken before
  // the first one.
  EXPECT_EQ(prefs.store->getStringList(kKey).value(), stored);
}

TEST_F(PendingItems, FolderFilterShowsUnfinishedWorkUnderTheSystemFolders) {
  LibraryProvider provider{*prefs.store, &client};
  // The creation time is set by hand because the expected order depends on it. The parse result is
  // dereferenced unchecked, so the text must be a valid ISO time.
  const auto add = [&](const char* id, PendingItemState state, const char* folder, const char* createdAt) {
    PendingItem item = makePendingItem(id, state, PendingItemType::fileUpload, folder);
    item.createdAt = *app::IsoDateTime::parse(QString::fromLatin1(createdAt));
    provider.addPendingItem(item);
  };
  add("up_other", PendingItemState::uploading, "fld_x", "2024-03-01T10:00:00Z");
  add("failed_other", PendingItemState::failed, "fld_x", "2024-03-03T10:00:00Z");
  add("failed_recents", PendingItemState::failed, "recents", "2024-03-02T10:00:00Z");
  add("done_recents", PendingItemState::completed, "recents", "2024-03-04T10:00:00Z");
  add("active_recents", PendingItemState::active, "recents", "2024-03-05T10:00:00Z");

  struct Case {
    const char* folder;
    QStringList ids;  // newest first
  };
  // "recents" shows its own active and failed items plus up_other, which is unfinished elsewhere;
  // failed_other stays in fld_x and done_recents is left out as completed. "private" and
  // "favorites" take unfinished items from other folders but no failed ones, while an ordinary
  // folder shows its own.
  const std::vector<Case> cases{
      {"shared", {}},
      {"recents", {"active_recents", "failed_recents", "up_other"}},
      {"private", {"active_recents", "up_other"}},
      {"favorites", {"active_recents", "up_other"}},
      {"fld_x", {"failed_other", "up_other"}},
      {"fld_empty", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(idsOf(provider.getPendingItemsForFolder(c.folder)), c.ids) << c.folder;
  }
}

TEST_F(PendingItems, StateUpdatesKeepEarlierValuesAndProcessingRestartsItsChecks) {
  LibraryProvider provider{*prefs.store, &client};
  provider.addPendingItem(makePendingItem("file_a", PendingItemState::uploading));
  ChangeCounter changes(&provider);

  provider.updatePendingItemState("missing", PendingItemState::failed);
  EXPECT_EQ(changes.count(), 0);
  EXPECT_TRUE(log.has("⚠️ Pending item not found for update: missing"));

  // Fields left unset in an update keep the item's earlier value. The second call below passes no
  // update at all, so the error and progress from the first must still be there.
  LibraryProvider::PendingItemUpdate update;
  update.error = "Network lost";
  update.progress = 0.5;
  provider.updatePendingItemState("file_a", PendingItemState::uploading, update);
  provider.updatePendingItemState("file_a", PendingItemState::processing);
  const PendingItem item = *provider.getPendingItem("file_a");
  EXPECT_EQ(item.errorMessage, "Network lost");
  EXPECT_EQ(item.progress, 0.5);
  EXPECT_EQ(changes.count(), 2);
  EXPECT_TRUE(provider.hasProcessingCheck("file_a"));
  // The reference point for both due times: 3 s for the first check, and 5 s once it has been
  // restarted 2 s later.
  const QDateTime start = time.clock.now();
  EXPECT_EQ(time.clock.nextDue(), start.addSecs(3));

  // Reaching processing again starts over with the 3 s wait.
  time.clock.advance(2s);
  provider.updatePendingItemState("file_a", PendingItemState::processing);
  // The old timer, due at 3 s, must be replaced and not joined by a second one; otherwise the item
  // would be checked twice.
  EXPECT_EQ(time.clock.pendingTimers(), 1);
  EXPECT_EQ(time.clock.nextDue(), start.addSecs(5));

  // Removing the item has to cancel its timer too, or a check would fall due for an id that is
  // gone.
  provider.removePendingItem("file_a");
  EXPECT_FALSE(provider.hasProcessingCheck("file_a"));
  EXPECT_EQ(time.clock.pendingTimers(), 0);
}

TEST_F(PendingItems, ClearDataEmptiesTheMapTheStoreAndTheChecks) {
  LibraryProvider provider{*prefs.store, &client};
  provider.addPendingItem(makePendingItem("file_a", PendingItemState::processing));
  // The same state again, because adding a processing item starts no check and the test needs a
  // running timer to clear.
  provider.updatePendingItemState("file_a", PendingItemState::processing);
  provider.addPendingItem(makePendingItem("file_b", PendingItemState::failed));
  // Just file_a has a timer; file_b is failed and gets none.
  ASSERT_EQ(time.clock.pendingTimers(), 1);

  provider.clearData();
  EXPECT_TRUE(provider.pendingItems().isEmpty());
  // The key stays in the store with an empty list. A removed key would give no value and would not
  // compare equal.
  EXPECT_EQ(prefs.store->getStringList(kKey), QStringList());
  EXPECT_EQ(time.clock.pendingTimers(), 0);
}
