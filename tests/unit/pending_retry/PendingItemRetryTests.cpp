// Retry, recovery and deletion of pending items against a fake runner channel
// (the real messenger and client) and a fake upload helper.
#include "LibraryTestKit.h"
#include "PendingRetryFakes.h"

#include "features/library/LibraryProvider.h"
#include "services/Preferences.h"
#include "features/library/pending/PendingItemRetry.h"
#include "native/RecordingRecoveryClient.h"
#include "features/team/TeamProvider.h"
#include "services/ApiClient.h"
#include "services/AuthCallbackRelay.h"
#include "services/AuthService.h"
#include "services/UrlLauncher.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using app::PendingItem;
using app::PendingItemRetry;
using app::PendingItemState;
using librarytest::run;
using pendingtest::FakeRecoveryRunner;

// Stands in for the system browser, which AuthService asks for by reference; no test here signs
// in.
class NoBrowser : public app::UrlLauncher {
 public:
  bool openUrl(const QUrl&) override { return false; }
};

// One call of the message callback handed to PendingItemRetry, kept so tests can count the
// messages and compare their text.
struct Toast {
  QString message;
  bool isError = false;
};

// Wires a real PendingItemRetry to a real library and recovery client, with fakes at the outer
// edges: the runner's side of the channel, the uploader and the analytics. A test sets the fakes,
// adds a failed item, runs the retry to its end and then reads the library, the files in the
// temporary folder and the calls the fakes recorded.
class PendingRetry : public ::testing::Test {
 protected:
  // Runs once, before the first fixture is built. The service address points at a closed local
  // port, so a request that slipped past the fakes would be refused instead of reaching a server.
  static void SetUpTestSuite() {
    sessiontest::initializeConfig(QStringLiteral("http://127.0.0.1:%1/v2").arg(sessiontest::closedLoopbackPort()));
  }

  // Also called again by the tests that loop over a table. The plain pointers are taken before
  // ownership moves into the retry object; replacing that object destroys the previous fakes, so
  // tests must reach them through these members and not through copies saved earlier.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    auto uploaderPtr = std::make_unique<pendingtest::FakeUploader>();
    auto analyticsPtr = std::make_unique<pendingtest::FakeAnalytics>();
    uploader = uploaderPtr.get();
    analytics = analyticsPtr.get();
    retry = std::make_unique<PendingItemRetry>(
        library, teams,
        PendingItemRetry::Services{std::make_unique<app::RecordingRecoveryClient>(messenger.app()),
                                   std::move(uploaderPtr), std::move(analyticsPtr)},
        [this](const QString& message, bool isError) { toasts.push_back({message, isError}); });
  }

  // Opening for writing truncates, so a name can be used again by the next row. The file is
  // closed, and its bytes are written out, when f goes out of scope on return.
  QString writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }

  // Adds the item to the library and returns a copy for the call under test. The retry count
  // starts at 2, so events should carry 2 and an item that fails again should end at 3.
  PendingItem failedItem(const QString& id, std::optional<QString> segmentBackupId, std::optional<QString> backup) {
    PendingItem item = librarytest::makePendingItem(id, PendingItemState::failed);
    item.displayName = QStringLiteral("Standup");
    item.segmentBackupId = segmentBackupId;
    item.localBackupPath = backup;
    item.retryCount = 2;
    item.errorMessage = QStringLiteral("Upload failed");
    library.addPendingItem(item);
    return item;
  }

  // Fresh fakes and an empty library for one row of a table.
  void freshRow() {
    // SetUp() replaces the uploader, the analytics and the retry object, but the library, the
    // toasts and the runner last for the whole test and are emptied by hand. The runner's
    // settings, such as recover and cleanupFails, carry over, so a row must set those it depends
    // on.
    SetUp();
    for (const auto& item : library.pendingItems()) library.removePendingItem(item.id);
    library.setFiles({});
    toasts.clear();
    runner.recoverCalls.clear();
    runner.cleanupCalls.clear();
    runner.finishCalls.clear();
  }

  QStringList fileIds() const {
    QStringList ids;
    for (const auto& f : library.files().data) ids << f.id;
    return ids;
  }

  // Order matters from here down: the later members are given references to the earlier ones, and
  // destruction runs in reverse. The retry object comes last so that it goes before the library,
  // teams and messenger it works with.
  librarytest::OwnPreferences prefs;
  sessiontest::VirtualTime time;
  sessiontest::LogCapture log;
  QTemporaryDir dir;
  engine::BinaryMessenger messenger;
  // Answers on the runner's end of the same messenger whose app end the recovery client uses, so
  // calls pass through the real channel code.
  FakeRecoveryRunner runner{messenger.runner()};
  app::ApiClient client;
  NoBrowser browser;
  app::AuthCallbackRelay relay;
  app::AuthService auth{client, browser, relay};
  app::TeamProvider teams{auth, *prefs.store};
  app::LibraryProvider library{*prefs.store, &client};
  // Owned by the retry object through its Services; these two just let the tests set up and
  // inspect the fakes.
  pendingtest::FakeUploader* uploader = nullptr;
  pendingtest::FakeAnalytics* analytics = nullptr;
  std::vector<Toast> toasts;
  std::unique_ptr<PendingItemRetry> retry;
};

// One retry from a failed item to its end.
struct RetryCase {
  const char* name;
  // With none, recovery is expected to ask for the item's own id instead.
  std::optional<QString> segmentBackupId;
  FakeRecoveryRunner::Recover recover;
  bool rebuiltExists;           // the runner's answer names a real file
  // An empty array and none are different cases: the first writes a 0-byte file, the second leaves
  // the item without a path.
  std::optional<QByteArray> backup;  // none: no local backup path
  bool backupPathOnly;          // a path with no file at it
  // Taken in order, one entry for an upload; uploads past the end of the list succeed. A single
  // entry therefore fails the rebuilt file and lets the local backup through.
  std::vector<std::optional<QString>> uploadFailures;
  bool successAnalyticsRaise;
  bool cleanupFails;
  // expected
  std::optional<QString> failedWith;  // none: the item became a file
  // Written as event:detail, with nothing after the colon for a start, as in "started:" and
  // "success:local_backup".
  QStringList analytics;
  QStringList cleanups;
  int uploads;
  QString toast;
  bool toastIsError;
  // Looked at just for rows in which the rebuilt file exists to begin with.
  bool rebuiltKept;
};

// Follows the retry's order of attempts: recover the segments and upload the result, and if that
// yields nothing, upload the local backup. A segment success cleans the segment backup alone, a
// local success cleans both ids, and a failure cleans nothing. Whatever the path, the user sees
// one message and the local copy stays on disk.
TEST_F(PendingRetry, RetryPathsEndInTheRightStateWithTheRightSideEffects) {
  using R = FakeRecoveryRunner::Recover;
  const QByteArray content("recorded bytes");
  // Take the row whose segment upload fails. The first upload uses up the one failure and
  // segment_recovery_failed is reported, then the local backup goes up as upload 2. The new file
  // is file_from_rec_1_2, both ids are cleaned, and the rebuilt file remains.
  const std::vector<RetryCase> cases = {
      {"segment backup rebuilt and uploaded", "seg_1", R::path, true, content, false, {}, false, false,
       std::nullopt, {"started:", "success:segment_backup"}, {"seg_1"}, 1,
       "Recording recovered and uploaded", false, false},
      {"no segments: the local backup is uploaded and both backups cleaned", "seg_1", R::null, false, content, false,
       {}, false, false,
       std::nullopt, {"started:", "success:local_backup"}, {"seg_1", "rec_1"}, 1, "Upload complete", false, false},
      {"no segment backup id: the item's own id is recovered and cleaned once", std::nullopt, R::null, false, content,
       false, {}, false, false,
       std::nullopt, {"started:", "success:local_backup"}, {"rec_1"}, 1, "Upload complete", false, false},
      {"runner error on recovery falls through to the local backup", "seg_1", R::error, false, content, false, {},
       false, false,
       std::nullopt, {"started:", "failed:segment_recovery_failed", "success:local_backup"}, {"seg_1", "rec_1"}, 1,
       "Upload complete", false, false},
      {"rebuilt path without a file falls through to the local backup", "seg_1", R::path, false, content, false, {},
       false, false,
       std::nullopt, {"started:", "failed:segment_recovery_failed", "success:local_backup"}, {"seg_1", "rec_1"}, 1,
       "Upload complete", false, false},
      {"segment upload fails: the local backup is uploaded, the rebuilt file kept", "seg_1", R::path, true, content,
       false, {QStringLiteral("Failed to upload 1 chunks: 1")}, false, false,
       std::nullopt, {"started:", "failed:segment_recovery_failed", "success:local_backup"}, {"seg_1", "rec_1"}, 2,
       "Upload complete", false, true},
      {"a 0-byte local backup", "seg_1", R::null, false, QByteArray(), false, {}, false, false,
       QStringLiteral("Recording file is empty - cannot recover"), {"started:", "failed:empty_file"}, {}, 0,
       "Recording file is empty - cannot recover", true, false},
      {"no local backup path", "seg_1", R::null, false, std::nullopt, false, {}, false, false,
       QStringLiteral("Local backup not found"), {"started:", "failed:no_backup"}, {}, 0, "Local backup not found",
       true, false},
      {"a local backup path with no file", "seg_1", R::null, false, content, true, {}, false, false,
       QStringLiteral("Local backup not found"), {"started:", "failed:no_backup"}, {}, 0, "Local backup not found",
       true, false},
      {"upload of the local backup fails: failed with its text, backups kept", "seg_1", R::null, false, content, false,
       {QStringLiteral("Failed to upload 2 chunks: 1, 2")}, false, false,
       QStringLiteral("Failed to upload 2 chunks: 1, 2"), {"started:", "failed:upload_error"}, {}, 1,
       "Re-upload failed", true, false},
      // The file is on the service once the upload answered: what follows cannot undo that.
      {"analytics raising after a segment upload neither fails it nor uploads the backup", "seg_1", R::path, true,
       content, false, {}, true, false,
       std::nullopt, {"started:", "success:segment_backup"}, {"seg_1"}, 1, "Recording recovered and uploaded", false,
       false},
      {"analytics raising after a local upload does not mark the item failed", "seg_1", R::null, false, content, false,
       {}, true, false,
       std::nullopt, {"started:", "success:local_backup"}, {"seg_1", "rec_1"}, 1, "Upload complete", false, false},
      {"a failed clean-up after the upload changes nothing; the second is skipped", "seg_1", R::null, false, content,
       false, {}, false, true,
       std::nullopt, {"started:", "success:local_backup"}, {"seg_1"}, 1, "Upload complete", false, false},
  };

  for (const RetryCase& c : cases) {
    SCOPED_TRACE(c.name);
    freshRow();
    runner.recover = c.recover;
    runner.cleanupFails = c.cleanupFails;
    const QString rebuilt = c.rebuiltExists ? writeFile(QStringLiteral("rebuilt.mp4"), "joined segments")
                                            : dir.filePath(QStringLiteral("missing.mp4"));
    runner.recoveredPath = rebuilt;
    std::optional<QString> backupPath;
    if (c.backup) {
      // gone.m4a is not written in this test, which gives a path that leads nowhere; the other
      // rows get a real file with the row's bytes.
      backupPath = c.backupPathOnly ? dir.filePath(QStringLiteral("gone.m4a")) : writeFile(QStringLiteral("rec.m4a"), *c.backup);
    }
    uploader->failures = c.uploadFailures;
    analytics->successRaises = c.successAnalyticsRaise;
    const PendingItem item = failedItem(QStringLiteral("rec_1"), c.segmentBackupId, backupPath);

    run(retry->retry(item));

    // Recovery is asked for once, even in rows where it fails; the retry moves on to the local
    // backup and does not ask again.
    EXPECT_EQ(runner.recoverCalls, QStringList{c.segmentBackupId.value_or(QStringLiteral("rec_1"))});
    EXPECT_EQ(analytics->summary(), c.analytics);
    for (const auto& e : analytics->events) EXPECT_EQ(e.retryCount, 2) << "the count before the retry";
    EXPECT_EQ(runner.cleanupCalls, c.cleanups);
    EXPECT_EQ(int(uploader->calls.size()), c.uploads);
    // The fake notes this at the time of the call. Checking afterwards would not do, because a
    // successful retry removes the rebuilt file.
    for (const auto& call : uploader->calls) EXPECT_TRUE(call.fileExisted);
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].message, c.toast);
    EXPECT_EQ(toasts[0].isError, c.toastIsError);
    if (c.rebuiltExists) EXPECT_EQ(QFileInfo::exists(rebuilt), c.rebuiltKept);
    if (backupPath && !c.backupPathOnly) EXPECT_TRUE(QFileInfo::exists(*backupPath)) << "a retry never deletes the local copy";

    const auto after = library.getPendingItem(QStringLiteral("rec_1"));
    if (c.failedWith) {
      ASSERT_TRUE(after);
      EXPECT_EQ(after->state, PendingItemState::failed);
      EXPECT_EQ(after->errorMessage, *c.failedWith);
      // Both backup references must survive the failure, or a later retry would have nothing to
      // recover from.
      EXPECT_EQ(after->segmentBackupId, c.segmentBackupId);
      EXPECT_EQ(after->localBackupPath, backupPath);
      EXPECT_EQ(after->retryCount, 3);
      EXPECT_TRUE(fileIds().isEmpty());
    } else {
      EXPECT_FALSE(after) << "the item gave way to its file";
      // The number at the end of the id is the count of uploads made, so a second file from a
      // repeated upload would show up here.
      EXPECT_EQ(fileIds(), QStringList{QStringLiteral("file_from_rec_1_%1").arg(c.uploads)}) << "exactly one new file";
    }
    // The folder is shared by the rows, so files are removed lest one row's leftovers pass for the
    // next row's. Removing a file that is already gone merely returns false.
    QFile::remove(rebuilt);
    if (backupPath) QFile::remove(*backupPath);
  }
}

// Only a finalize that says success lets a retry delete anything.
TEST_F(PendingRetry, ARefusedFinalizeKeepsTheItemFailedWithItsBackups) {
  using R = FakeRecoveryRunner::Recover;
  // The refusals are used up in upload order: {true, false} refuses the rebuilt file and accepts
  // the local backup. A refusal has to be treated like a failed upload, although the upload itself
  // went through.
  struct Case {
    const char* name;
    R recover;
    std::vector<bool> refusals;
    bool becameFile;
    QStringList cleanups;
    QString toast;
  };
  const std::vector<Case> cases = {
      {"segment upload refused, then the local upload refused", R::path, {true, true}, false, {},
       "Re-upload failed"},
      {"local upload refused", R::null, {true}, false, {}, "Re-upload failed"},
      {"segment upload refused, the local upload accepted", R::path, {true, false}, true, {"seg_r", "rec_r"},
       "Upload complete"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds new fakes, so refusals left unused by the previous row cannot leak into this one.
    SetUp();
    for (const auto& item : library.pendingItems()) library.removePendingItem(item.id);
    library.setFiles({});
    toasts.clear();
    runner.cleanupCalls.clear();
    runner.recover = c.recover;
    const QString rebuilt = writeFile(QStringLiteral("rebuilt_r.mp4"), "joined segments");
    runner.recoveredPath = rebuilt;
    const QString backup = writeFile(QStringLiteral("rec_r.m4a"), "recorded bytes");
    uploader->refusals = c.refusals;
    const PendingItem item = failedItem(QStringLiteral("rec_r"), QStringLiteral("seg_r"), backup);

    run(retry->retry(item));

    EXPECT_EQ(runner.cleanupCalls, c.cleanups);
    EXPECT_TRUE(QFileInfo::exists(backup));
    // Checked for rows in which the runner names the rebuilt file. When its answer is null the
    // file is merely lying in the folder and the retry knows nothing of it.
    if (c.recover == R::path) EXPECT_TRUE(QFileInfo::exists(rebuilt)) << "a refused rebuilt upload keeps its file";
    ASSERT_FALSE(toasts.empty());
    EXPECT_EQ(toasts.back().message, c.toast);
    const auto after = library.getPendingItem(QStringLiteral("rec_r"));
    if (c.becameFile) {
      EXPECT_FALSE(after);
      EXPECT_EQ(fileIds().size(), 1);
    } else {
      ASSERT_TRUE(after);
      EXPECT_EQ(after->state, PendingItemState::failed);
      EXPECT_EQ(after->localBackupPath, backup);
      EXPECT_EQ(after->segmentBackupId, QStringLiteral("seg_r"));
      EXPECT_TRUE(fileIds().isEmpty());
    }
    QFile::remove(rebuilt);
    QFile::remove(backup);
  }
}

// A partial rebuild is uploaded, but the segments may hold more than it: the
// row and every backup stay until the user deletes them.
TEST_F(PendingRetry, APartialRecoveryIsUploadedAndKeepsItsRowAndBackups) {
  runner.recover = FakeRecoveryRunner::Recover::partial;
  // Shown in whole seconds: 12.4 becomes "12 s" in both the toast and the item's error text.
  runner.missingSeconds = 12.4;
  runner.recoveredPath = writeFile(QStringLiteral("rebuilt_p.mp4"), "joined segments");
  const QString backup = writeFile(QStringLiteral("rec_p.m4a"), "recorded bytes");
  const PendingItem item = failedItem(QStringLiteral("rec_part"), QStringLiteral("seg_part"), backup);

  run(retry->retry(item));

  ASSERT_EQ(uploader->calls.size(), 1u);
  EXPECT_EQ(uploader->calls[0].filePath, runner.recoveredPath) << "the rebuilt file, not the local copy";
  // The upload adds its file while the row remains, so for once the library holds both the new
  // file and the pending item it came from.
  EXPECT_EQ(fileIds(), QStringList{QStringLiteral("file_from_rec_part_1")});
  EXPECT_TRUE(runner.cleanupCalls.isEmpty()) << "no backup is cleaned up";
  EXPECT_TRUE(runner.finishCalls.isEmpty()) << "a partial rebuild never finishes the upload it had begun";
  EXPECT_TRUE(QFileInfo::exists(backup));
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].message, QStringLiteral("Recording recovered with 12 s missing"));
  EXPECT_FALSE(toasts[0].isError);
  const auto after = library.getPendingItem(QStringLiteral("rec_part"));
  ASSERT_TRUE(after) << "the row stays for the user to delete";
  EXPECT_EQ(after->state, PendingItemState::failed);
  EXPECT_EQ(after->errorMessage, QStringLiteral("Recording recovered with 12 s missing"));
  EXPECT_EQ(after->segmentBackupId, QStringLiteral("seg_part"));
  EXPECT_EQ(after->localBackupPath, backup);

  // Deleting is the user's decision, and it now clears what the retry had kept: the segment
  // backup, the one under the item's own id, and the local copy.
  run(retry->deleteItem(*after));
  EXPECT_EQ(runner.cleanupCalls, (QStringList{"seg_part", "rec_part"}));
  EXPECT_FALSE(QFileInfo::exists(backup));
}

// A recording cut off mid-upload, rebuilt whole: the runner finishes the
// service's upload the recording had begun, and the app uploads nothing
// itself. When the runner cannot take that upload up, or it fails there, the
// app uploads the rebuilt file anew. Either way the new file shows the
// recording's length until the service has measured it.
TEST_F(PendingRetry, AnInterruptedUploadTheRunnerFinishesIsNotUploadedAgain) {
  using F = FakeRecoveryRunner::Finish;
  struct Case {
    const char* name;
    F finish;
    // Counts the app's own uploads, so it is 0 when the runner finishes the upload by itself.
    int uploads;
    QString fileId;
  };
  const Case cases[] = {
      {"the runner finishes it", F::fileId, 0, QStringLiteral("file_finished")},
      {"the runner cannot take it up", F::null, 1, QStringLiteral("file_from_rec_1_1")},
      {"the runner took it up and it failed", F::error, 1, QStringLiteral("file_from_rec_1_1")},
      {"a runner without the method", F::notImplemented, 1, QStringLiteral("file_from_rec_1_1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshRow();
    runner.recover = FakeRecoveryRunner::Recover::path;
    runner.finish = c.finish;
    runner.recoveredPath = writeFile(QStringLiteral("rebuilt.mp4"), "joined segments");
    // Without a local backup there is nothing else to fall back on, so an upload in this table can
    // only be the rebuilt file.
    PendingItem item = failedItem(QStringLiteral("rec_1"), QStringLiteral("seg_1"), std::nullopt);
    item.recordingDuration = std::chrono::seconds(31);  // the rebuilt length

    run(retry->retry(item));

    // The last row is left out, since a runner lacking the method has no finish call to expect.
    if (c.finish != F::notImplemented) EXPECT_EQ(runner.finishCalls, QStringList{"seg_1"});
    EXPECT_EQ(int(uploader->calls.size()), c.uploads);
    EXPECT_EQ(fileIds(), QStringList{c.fileId});
    EXPECT_FALSE(library.getPendingItem(QStringLiteral("rec_1"))) << "the row gave way to its file";
    EXPECT_EQ(runner.cleanupCalls, QStringList{"seg_1"});
    // Once the recording has become a file the rebuilt copy is no longer needed, whether the
    // runner or the app completed the upload.
    EXPECT_FALSE(QFileInfo::exists(runner.recoveredPath));
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].message, QStringLiteral("Recording recovered and uploaded"));
    // The service has not measured the new file yet: the row shows the recording's length.
    EXPECT_EQ(library.files().data.constFirst().duration, 31.0);
    if (c.finish == F::fileId) {
      // In this case no upload by the app describes the file, so its entry must be filled from the
      // item and the rebuilt file: the display name with the path's extension, and the 15 bytes of
      // "joined segments".
      const app::File& file = library.files().data.constFirst();
      EXPECT_EQ(file.name, QStringLiteral("Standup.mp4"));
      EXPECT_EQ(file.size, double(QByteArray("joined segments").size()));
    }
  }
}

TEST_F(PendingRetry, UploadsCarryTheNameTypeAndTeamOfTheRules) {
  // The two ids differ on purpose: the upload must carry team_selected, the teamId, and not id_t.
  teams.setTeams({app::TeamFromAPI::fromJson(QJsonObject{
      {"_id", "id_t"}, {"teamId", "team_selected"}, {"name", "Selected"}, {"createdAt", "2024-01-08T09:12:44Z"}})});
  runner.recover = FakeRecoveryRunner::Recover::null;
  const QString backup = writeFile(QStringLiteral("take.MOV"), "bytes");
  PendingItem item = failedItem(QStringLiteral("rec_2"), std::nullopt, backup);
  run(retry->retry(item));
  ASSERT_EQ(uploader->calls.size(), 1u);
  // The extension keeps the case it has on disk, while the content type is looked up without
  // regard to case, so .MOV still gives video/quicktime.
  EXPECT_EQ(uploader->calls[0].fileName, QStringLiteral("Standup.MOV"));
  EXPECT_EQ(uploader->calls[0].contentType, QStringLiteral("video/quicktime"));
  EXPECT_EQ(uploader->calls[0].teamId, QStringLiteral("team_selected")) << "the item's team is not among the user's: the selected team";
}

TEST_F(PendingRetry, NameAndContentTypeRules) {
  struct Case {
    const char* name;
    QString displayName, path, fileName, contentType;
  };
  const std::vector<Case> cases = {
      {"extension appended", "Standup", "/b/x.m4a", "Standup.m4a", "audio/x-m4a"},
      {"name already ends with it, other case", "Standup.MP4", "/b/x.mp4", "Standup.MP4", "video/mp4"},
      {"path's case is kept", "Call", "/b/x.WAV", "Call.WAV", "audio/wav"},
      {"mp3", "a", "/b/x.mp3", "a.mp3", "audio/mpeg"},
      {"aac", "a", "/b/x.aac", "a.aac", "audio/aac"},
      {"unknown extension", "Notes", "/b/x.webm", "Notes.webm", "application/octet-stream"},
      {"no extension", "Notes", "/b/recording", "Notes", "application/octet-stream"},
      {"dot in a folder only", "Notes", "/b.d/recording", "Notes", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PendingItem item;
    item.displayName = c.displayName;
    EXPECT_EQ(PendingItemRetry::uploadFileName(item, c.path), c.fileName);
    EXPECT_EQ(PendingItemRetry::contentTypeForExtension(PendingItemRetry::extensionOf(c.path)), c.contentType);
  }
  // Leading dots are dropped and the case is ignored, so "..M4A" is looked up as m4a.
  EXPECT_EQ(PendingItemRetry::contentTypeForExtension(QStringLiteral("..M4A")), QStringLiteral("audio/x-m4a"));
}

// The segment id is cleaned first and the item's own id second, or just once when they are the
// same. A clean-up that fails stops the second one but must not hold back the removal of the row
// or of the local file.
TEST_F(PendingRetry, DeleteDropsTheItemAndBothBackups) {
  struct Case {
    const char* name;
    std::optional<QString> segmentBackupId;
    bool withBackup;
    bool cleanupFails;
    QStringList cleanups;
  };
  const std::vector<Case> cases = {
      {"segment id and own id differ", QStringLiteral("seg_9"), true, false, {"seg_9", "rec_9"}},
      {"equal ids clean once", QStringLiteral("rec_9"), true, false, {"rec_9"}},
      {"no backup at all still cleans the id", std::nullopt, false, false, {"rec_9"}},
      {"a failed clean-up skips the second, the local copy still goes", QStringLiteral("seg_9"), true, true, {"seg_9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one fixture, so the recorded calls are emptied here. The id rec_9 can be used
    // again because the row before has deleted its item.
    runner.cleanupCalls.clear();
    runner.cleanupFails = c.cleanupFails;
    std::optional<QString> backup;
    if (c.withBackup) backup = writeFile(QStringLiteral("del.m4a"), "bytes");
    const PendingItem item = failedItem(QStringLiteral("rec_9"), c.segmentBackupId, backup);
    run(retry->deleteItem(item));
    EXPECT_FALSE(library.getPendingItem(QStringLiteral("rec_9")));
    EXPECT_EQ(runner.cleanupCalls, c.cleanups);
    if (backup) EXPECT_FALSE(QFileInfo::exists(*backup));
    // Toasts are not cleared between rows, so this also shows that no earlier deletion, not even
    // one with a failed clean-up, said anything to the user.
    EXPECT_TRUE(toasts.empty());
  }
}

// Each change of progress makes the library signal its listeners, so tiny steps are held back. Of
// the 27 reports four reach the item, after the 0 it starts with.
TEST_F(PendingRetry, ProgressReachesTheItemThrottled) {
  runner.recover = FakeRecoveryRunner::Recover::null;
  const QString backup = writeFile(QStringLiteral("p.m4a"), "bytes");
  const PendingItem item = failedItem(QStringLiteral("rec_p"), std::nullopt, backup);
  // 0.001 steps 10 ms apart, then the last ones.
  for (int i = 1; i <= 25; ++i) uploader->fractions.push_back(i * 0.001);
  uploader->fractions.push_back(0.991);
  // Just 0.001 above the report before it, yet expected to arrive: close to the end the hundredth
  // no longer applies.
  uploader->fractions.push_back(0.992);
  // Moves the virtual clock, so the reports are 10 ms apart for the code under test without the
  // test having to wait.
  uploader->betweenReports = [this] { time.clock.advance(std::chrono::milliseconds(10)); };
  QList<double> seen;
  // The signal also comes for changes other than progress, so a value equal to the last one is
  // skipped. Requiring the uploading state leaves out the item before the retry begins.
  QObject::connect(&library, &app::LibraryProvider::changed, [&] {
    const auto now = library.getPendingItem(QStringLiteral("rec_p"));
    if (now && now->state == PendingItemState::uploading && now->progress &&
        (seen.isEmpty() || seen.last() != *now->progress)) {
      seen << *now->progress;
    }
  });
  run(retry->retry(item));
  ASSERT_GE(seen.size(), 4);
  EXPECT_DOUBLE_EQ(seen[0], 0.0) << "the retry starts at 0";
  // Compared with a tolerance because the fraction is the floating-point product 10 * 0.001.
  EXPECT_NEAR(seen[1], 0.010, 1e-9) << "a hundredth more";
  EXPECT_NEAR(seen[2], 0.020, 1e-9);
  EXPECT_EQ(seen.size(), 5) << "then only the final reports";
  EXPECT_DOUBLE_EQ(seen[3], 0.991);
  EXPECT_DOUBLE_EQ(seen[4], 0.992);
}

}  // namespace
