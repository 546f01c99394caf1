// From an initial-data load to a recovered recording in the library: the
// load starts the recovery run, the fake runner lists one backup, its
// failed pending item gets the rebuilt file and can be retried, and the
// retry uploads it by multipart into the fake service.
#include "BackupRunnerFake.h"
#include "TestWait.h"
#include "UploadTestKit.h"
#include "LogCapture.h"

#include "engine/ChannelNames.h"
#include "runner/backup/SegmentBackupManager.h"
#include "runner/channels/RecordingRecoveryChannel.h"
#include "engine/MethodChannel.h"

#include "features/library/LibraryProvider.h"
#include "features/library/pending/PendingItemRetry.h"
#include "features/library/rows/PendingRowLook.h"
#include "features/recording/PendingItemUploadHelper.h"
#include "features/recording/RecordingAutoRecovery.h"
#include "features/recording/RecordingEntryEvents.h"
#include "features/session/AppState.h"
#include "features/settings/SettingsProvider.h"
#include "features/tags/FeatureFlagsProvider.h"
#include "features/team/TeamProvider.h"
#include "native/RecordingRecoveryClient.h"
#include "services/AnalyticsService.h"
#include "services/AuthCallbackRelay.h"
#include "services/AuthService.h"
#include "services/LocalRecordingsService.h"
#include "services/NativeUploadService.h"
#include "services/Preferences.h"
#include "services/RecordingRecoveryService.h"
#include "services/TagsService.h"
#include "services/UrlLauncher.h"
#include "utils/PrivateTempFolder.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using app::PendingItem;
using app::PendingItemState;
using recoverytest::BackupRunnerFake;

// Refuses each address, so a sign-in step that wanted a browser would be told it could not open
// one.
class NoBrowser : public app::UrlLauncher {
 public:
  bool openUrl(const QUrl&) override { return false; }
};

// Drops each event, so the analytics service can be initialized without sending anything.
class NoAnalytics : public app::AnalyticsClient {
 public:
  void capture(const QString&, const QJsonObject&) override {}
  void screen(const QString&) override {}
  void identify(const QString&, const QJsonObject&, const QJsonObject&) override {}
  void reset() override {}
};

// Keeps the retry's outcome in a single list: the method name on success, or "failed: " and the
// message. One comparison with that list then shows both how the upload went and that it was
// reported once.
class QuietRetryAnalytics : public app::RetryAnalytics {
 public:
  QCoro::Task<> trackRetryStarted(PendingItem, QString) override { co_return; }
  QCoro::Task<> trackRetrySuccess(QString, PendingItem, QString method, QString) override {
    methods << method;
    co_return;
  }
  QCoro::Task<> trackRetryFailed(QString message, QString, PendingItem, QString, std::optional<QString>,
                                 std::optional<QString>) override {
    methods << "failed: " + message;
    co_return;
  }
  QStringList methods;
};

class RecoveryToRetry : public uploadtest::UploadServiceTest {
 protected:
  void SetUp() override {
    UploadServiceTest::SetUp();
    // Kept in memory and made before localCopies, which is built on it. The declaration order
    // below also destroys localCopies first.
    preferences = app::Preferences::inMemory();
    localCopies = std::make_unique<app::LocalRecordingsService>(*preferences, dir.filePath("documents"));
    analytics.initialize(std::make_unique<NoAnalytics>());
  }

  std::unique_ptr<app::Preferences> preferences;
  std::unique_ptr<app::LocalRecordingsService> localCopies;
  app::AnalyticsService analytics;
};

// The holders a signed-in load runs with, on the runner's channels.
struct LoadRig {
  // The members are built in the order they are declared, whatever the order written here. browser
  // and relay therefore come before auth, and recovery before the appState that is handed its
  // address.
  LoadRig(engine::BinaryMessenger& messenger, app::ApiClient& api, app::AnalyticsService& analytics,
          app::Preferences& preferences, app::LocalRecordingsService& localCopies)
      : auth(api, browser, relay),
        nativeUpload(messenger.app(), api),
        tags(api),
        library(preferences, &api),
        flags(tags, analytics, [] { return 0.75; }),
        recoveryClient(messenger.app()),
        recoveryService(recoveryClient),
        recovery(library.pendingItemStore(), recoveryService, preferences, localCopies),
        appState(library, flags, {&api, &auth, &nativeUpload, &analytics, &recovery, &preferences}),
        settings({.rest = api}),
        teams(auth, preferences) {
    // Done in the body because settings and teams are declared after appState and do not exist yet
    // when it is built.
    appState.setViewProviders(&settings, &teams);
  }

  NoBrowser browser;
  app::AuthCallbackRelay relay;
  app::AuthService auth;
  app::NativeUploadService nativeUpload;
  app::TagsService tags;
  app::LibraryProvider library;
  app::FeatureFlagsProvider flags;
  app::RecordingRecoveryClient recoveryClient;
  app::RecordingRecoveryService recoveryService;
  app::RecordingAutoRecovery recovery;
  app::AppState appState;
  app::SettingsProvider settings;
  app::TeamProvider teams;
};

TEST_F(RecoveryToRetry, ALoadLinksTheBackupToItsFailedItemAndTheRetryUploadsItByMultipart) {
  engine::BinaryMessenger messenger;
  BackupRunnerFake runner(messenger.runner());
  const QString backupId = QStringLiteral("5f0c7a1e-backup");
  // Four segments give an estimated duration of 40 s, which is the length expected on the linked
  // item below.
  runner.backups = QVariantList{BackupRunnerFake::element(backupId, "Weekly sync", 4, "team_4b81d0e2", "recents")};
  const QString rebuilt = uploadtest::writeRandomFile(dir, "recovered_" + backupId + ".mp4", 300 * 1024, 7);
  runner.rebuilds[backupId] = {rebuilt, std::nullopt};

  LoadRig rig(messenger, *api, analytics, *preferences, *localCopies);
  app::LibraryProvider& library = rig.library;
  app::AppState& appState = rig.appState;
  app::TeamProvider& teams = rig.teams;

  // The recording whose upload failed, stored under its backup's id, with no backup known yet.
  PendingItem failed;
  // The item's own id is the backup's id and segmentBackupId stays unset, so the link has to be
  // made through the id.
  failed.id = backupId;
  failed.type = app::PendingItemType::recording;
  failed.displayName = QStringLiteral("Weekly sync");
  failed.teamId = QStringLiteral("team_4b81d0e2");
  failed.folderId = QStringLiteral("recents");
  failed.state = PendingItemState::failed;
  failed.errorMessage = QStringLiteral("Upload failed");
  library.addPendingItem(failed);
  // Before the load the row has neither a local file nor a segment backup, so there is nothing to
  // retry with.
  EXPECT_FALSE(app::PendingRowLook::of(failed).canRetry);

  const sessiontest::Outcome<bool> loaded = uploadtest::drive(appState.getInitialData(), time.clock);
  ASSERT_TRUE(loaded.value.value_or(false)) << uploadtest::failureText(loaded.failure).toStdString();
  // The load can report success before the recovery it started has ended, so the test waits for
  // the path to appear on the item.
  ASSERT_TRUE(uploadtest::runUntil([&] { return library.getPendingItem(failed.id)->localBackupPath.has_value(); },
                                   time.clock, 10000));

  const PendingItem linked = *library.getPendingItem(failed.id);
  EXPECT_EQ(linked.state, PendingItemState::failed);
  EXPECT_EQ(linked.localBackupPath, rebuilt);
  EXPECT_EQ(linked.recordingDuration, std::chrono::seconds(40));
  EXPECT_TRUE(app::PendingRowLook::of(linked).canRetry) << "the row shows its retry icon";
  // Linking also fills in the backup id, which the row did not have before.
  EXPECT_EQ(linked.segmentBackupId, backupId);
  EXPECT_EQ(linked.errorMessage, QStringLiteral("Upload failed"));

  auto analyticsPtr = std::make_unique<QuietRetryAnalytics>();
  // Ownership moves into the retry below, so this pointer is taken first and may be read only
  // while the retry exists.
  QuietRetryAnalytics* retryAnalytics = analyticsPtr.get();
  app::PendingItemRetry retry(library, teams,
                              {std::make_unique<app::RecordingRecoveryClient>(messenger.app()),
                               std::make_unique<app::PendingItemUploadHelper>(*api), std::move(analyticsPtr)},
                              [](const QString&, bool) {});
  // Turns the retry into a task with a value, so that the check below can tell that it finished.
  // It captures nothing, because a coroutine keeps its parameters in its frame but not the
  // captures of its lambda.
  auto retried = [](app::PendingItemRetry& r, PendingItem item) -> QCoro::Task<bool> {
    co_await r.retry(item);
    co_return true;
  };
  ASSERT_TRUE(uploadtest::drive(retried(retry, linked), time.clock).value.value_or(false));

  const QJsonArray inits = requestsTo("PUT", "/v2/files/upload/multipart/init/team_4b81d0e2/recents");
  ASSERT_EQ(inits.size(), 1);
  // The fake service recorded the body as text inside its own JSON, so it has to be parsed a
  // second time.
  const QJsonObject initBody = QJsonDocument::fromJson(inits[0]["body"].toString().toUtf8()).object();
  EXPECT_EQ(initBody["source"].toString(), "multipart-retry-upload-macos");
  EXPECT_EQ(initBody["contentType"].toString(), "video/mp4");
  EXPECT_EQ(requestsTo("PUT", "/v2/files/upload/multipart/finalize/").size(), 1);
  EXPECT_TRUE(requestsTo("POST", "/v2/files/upload/urls/").isEmpty()) << "no single upload";
  // The upload is reported as coming from the segment backup, and the list would have a second
  // entry had an attempt failed before it.
  EXPECT_EQ(retryAnalytics->methods, QStringList{"segment_backup"});
  EXPECT_FALSE(library.getPendingItem(failed.id).has_value()) << "the item became the file";
  ASSERT_FALSE(library.files().data.isEmpty());
  // The item was named "Weekly sync", so the extension was added on the way to the service.
  EXPECT_EQ(library.files().data.first().name, "Weekly sync.mp4");
  EXPECT_EQ(uploadtest::md5Of(rebuilt), QByteArray()) << "the rebuilt file went once it was uploaded";
}

// A recording's row in the demo team's recents.
PendingItem recordingItem(const QString& id, const QString& name) {
  // The state is left at its default, and callers that need a failed row set it themselves.
  PendingItem item;
  item.id = id;
  item.type = app::PendingItemType::recording;
  item.displayName = name;
  item.teamId = QStringLiteral("team_4b81d0e2");
  item.folderId = QStringLiteral("recents");
  return item;
}

// Top-level MP4 boxes, enough for the runner's rebuild checks.
QByteArray box(const char* type, const QByteArray& payload) {
  QByteArray out;
  // The size counts the 8 header bytes, four for itself and four for the type. box("ftyp", "isom")
  // has a 4-byte payload and so a size of 12.
  const quint32 size = quint32(payload.size() + 8);
  // Writes the highest byte first, as MP4 requires, so a size of 12 becomes 00 00 00 0c.
  for (int shift = 24; shift >= 0; shift -= 8) out.append(char((size >> shift) & 0xff));
  return out + QByteArray(type, 4) + payload;
}

// The app killed at a moment of a screen recording, then started again: the
// runner's real recovery channel rebuilds the segment backup the kill left
// (one 10 s segment every 10 s, the one being written lost), and the next
// load links it to the restored row and uploads it with no click. A kill
// before the first segment leaves nothing with frames: nothing is uploaded.
TEST_F(RecoveryToRetry, KilledAtAnyMomentTheNextLoadUploadsWhatTheBackupHolds) {
  // The fixed moments include both sides of the first segment's end: 9.9 leaves no segment and
  // 10.1 leaves one.
  std::vector<double> moments{2.7, 9.9, 10.1, 14.0, 25.0, 55.0};
  // The seed changes with the clock, and it is put in the trace and the test's properties so that
  // a failing set of moments can be repeated.
  const unsigned seed = unsigned(QDateTime::currentMSecsSinceEpoch());
  std::srand(seed);
  // Adds four moments between 0.5 and 59.99 s, in steps of a hundredth.
  for (int i = 0; i < 4; ++i) moments.push_back(0.5 + double(std::rand() % 5950) / 100.0);
  RecordProperty("seed", int(seed & 0x7fffffff));
  constexpr double kSegmentSeconds = 10.0;
  for (const double killedAt : moments) {
    SCOPED_TRACE(QString("killed at %1 s (seed %2)").arg(killedAt).arg(seed).toStdString());
    // The fake service is shared by all moments, so its recorded requests are dropped to let each
    // round count its own upload.
    service().clearRequests();
    sessiontest::LogCapture log;
    // New folders for each moment, so the runner's listing cannot include a backup from an earlier
    // round.
    QTemporaryDir roots;
    runner::SegmentBackupLocations locations{roots.filePath("support"), roots.filePath("caches"), roots.filePath("tmp")};
    // Only whole segments were saved, so the division is cut: a kill at 25.0 leaves 2 segments and
    // loses 5 s.
    const qint64 segments = qint64(killedAt / kSegmentSeconds);
    QByteArray expected = box("ftyp", "isom") + box("moov", "init");
    QString backupId;
    {
      runner::SegmentBackupManager backup(locations);
      backupId = backup.startNewRecording("team_4b81d0e2", "recents", "Standup", runner::SegmentBackupRecordingType::video,
                                          "video/mp4")
                     .value_or(QString());
      // The initialization segment has number 0 and the media segments count from 1. The rebuild
      // is expected to put them together in that order.
      backup.saveSegment(expected, runner::SegmentBackupManager::kInitializationSegment, 0);
      for (qint64 n = 1; n <= segments; ++n) {
        // The number fills the payloads, so segments differ in content but not in size: 24 bytes
        // of moof and 2056 of mdat, 2080 together.
        const QByteArray media = box("moof", box("mfhd", QByteArray(8, char(n)))) + box("mdat", QByteArray(2048, char(n)));
        backup.saveSegment(media, runner::SegmentBackupManager::kSeparableSegment, n);
        expected += media;
      }
      // No finalisation: the process ended here.
    }
    ASSERT_FALSE(backupId.isEmpty());
    engine::BinaryMessenger messenger;
    // The runner's real channel takes the place of the fake here and reads the folders the manager
    // wrote to.
    runner::RecordingRecoveryChannel channel(messenger.runner(), locations);

    LoadRig rig(messenger, *api, analytics, *preferences, *localCopies);
    // The row as the restart restores it: failed, its length the last tick
    // stored, its backup the recorder's unfinished output.
    PendingItem killed = recordingItem("file_killed", "Standup");
    killed.state = PendingItemState::failed;
    // The backup is tied to the row through this field, since the row's own id is a different one.
    killed.segmentBackupId = backupId;
    killed.localBackupPath = app::PrivateTempFolder::path() + "/meeting_recording_1_chunk_backup.mp4";
    killed.recordingDuration = std::chrono::seconds(1);
    rig.library.addPendingItem(killed);
    auto quiet = std::make_unique<QuietRetryAnalytics>();
    app::PendingItemRetry retry(rig.library, rig.teams,
                                {std::make_unique<app::RecordingRecoveryClient>(messenger.app()),
                                 std::make_unique<app::PendingItemUploadHelper>(*api), std::move(quiet)},
                                [](const QString&, bool) {});
    std::optional<PendingItem> handed;
    // Keeps a copy of the item as the recovery run hands it over, then returns the retry's own
    // task. Both are captured by reference and must exist for as long as the run may call this.
    rig.recovery.setUploader([&](PendingItem item) {
      handed = item;
      return retry.retry(item);
    });

    const sessiontest::Outcome<bool> loaded = uploadtest::drive(rig.appState.getInitialData(), time.clock);
    ASSERT_TRUE(loaded.value.value_or(false)) << uploadtest::failureText(loaded.failure).toStdString();
    if (segments == 0) {
      // Not listed (no media entry), and not rebuilt when asked.
      ASSERT_TRUE(uploadtest::runUntil([&] { return log.has("📦 No incomplete recordings found"); }, time.clock, 10000));
      // Asks for the rebuild directly, because a backup missing from the listing is never rebuilt
      // by the run itself.
      EXPECT_FALSE(runner::SegmentBackupManager::recoverRecording(backupId, locations).path) << "no init segment alone";
      EXPECT_FALSE(handed) << "nothing with frames to upload";
      EXPECT_TRUE(requestsTo("PUT", "/v2/files/upload/multipart/init/").isEmpty()) << "no init segment alone";
      EXPECT_EQ(rig.library.getPendingItem(killed.id)->state, PendingItemState::failed);
      EXPECT_LE(killedAt, kSegmentSeconds) << "at most 10 s lost";
      continue;
    }
    // The row disappears only when its upload is complete, so its absence is the sign to wait for.
    ASSERT_TRUE(uploadtest::runUntil([&] { return !rig.library.getPendingItem(killed.id).has_value(); }, time.clock, 60000))
        << "uploaded with no click";
    ASSERT_TRUE(handed);
    EXPECT_TRUE(handed->recovered);
    // For a kill at 25.0 this is 20 s, and not the 1 s the row was restored with.
    EXPECT_EQ(handed->recordingDuration, std::chrono::seconds(segments * 10)) << "the row shows what was rebuilt";
    EXPECT_LE(killedAt - double(segments) * kSegmentSeconds, kSegmentSeconds) << "at most 10 s lost";
    const QJsonArray finalized = requestsTo("PUT", "/v2/files/upload/multipart/finalize/");
    ASSERT_EQ(finalized.size(), 1) << "uploaded once";
    ASSERT_FALSE(rig.library.files().data.isEmpty());
    // A kill at 25.0 gives 24 bytes of ftyp and moov and two segments of 2080, 4184 in all. A lost
    // or doubled segment would change the size.
    EXPECT_EQ(rig.library.files().data.first().size, expected.size()) << "the service holds the rebuilt recording";
    EXPECT_TRUE(runner::SegmentBackupManager::getIncompleteRecordings(locations).isEmpty())
        << "its backup went once it was uploaded";
  }
}

// The runner says a failed row's upload finished after all: the row stays
// failed (its Retry still offered) until the service has the file, which
// then takes its place; a row whose file the service lacks stays failed.
TEST_F(RecoveryToRetry, ALateCompletionRetiresAFailedRowOnlyOnceTheServiceHasTheFile) {
  engine::BinaryMessenger messenger;
  app::LibraryProvider library(*preferences, api.get());
  app::RecordingEntryEvents events(messenger.app());
  // The events need the item store before listening starts, so that the first update already has
  // rows to act on.
  events.setLibraryProvider(&library.pendingItemStore());
  events.initializeEventListener();

  // A file the service holds, made by a real upload.
  const QString path = uploadtest::writeRandomFile(dir, "take.mp4", 64 * 1024, 3);
  const PendingItem source = recordingItem("upload_src", "Take");
  app::PendingItemUploadHelper helper(*api);
  // The id has to be one the service gave out, so the file is really uploaded first and the row is
  // made afterwards.
  const auto uploaded = uploadtest::drive(
      helper.uploadFile("video/mp4", path, source, [](double) {}, source.teamId, "Take.mp4"), time.clock);
  ASSERT_TRUE(uploaded.value.has_value()) << uploadtest::failureText(uploaded.failure).toStdString();
  const QString onService = uploaded.value->file.id;

  // The two rows get the same event and differ only in whether the service knows their id.
  for (const QString& id : {onService, QStringLiteral("file_never_made")}) {
    PendingItem failed = source;
    failed.id = id;
    failed.state = PendingItemState::failed;
    // Gives the row a backup to retry from, which the check of canRetry at the end depends on.
    failed.segmentBackupId = QStringLiteral("seg_") + id;
    library.addPendingItem(failed);
    const engine::MethodChannel runner(messenger.runner(), QString::fromLatin1(engine::channels::kMacRecorderEvents));
    // Sent from the runner's end, as the real event would be. The reply is ignored, since the
    // effect is read from the library.
    runner.invokeMethod(QStringLiteral("recordingEntryUpdate"),
                        QVariantMap{{"event", "uploadComplete"}, {"fileId", id}}, [](const engine::MethodResponse&) {});
  }
  // The event starts a check against the service. Waiting for that check shows the event has
  // arrived before the row's state is looked at.
  ASSERT_TRUE(uploadtest::runUntil([&] { return library.hasProcessingCheck(onService); }, time.clock, 5000));
  EXPECT_EQ(library.getPendingItem(onService)->state, PendingItemState::failed) << "the event alone moves nothing";

  ASSERT_TRUE(uploadtest::runUntil([&] { return !library.getPendingItem(onService).has_value(); }, time.clock, 30000));
  ASSERT_FALSE(library.files().data.isEmpty());
  EXPECT_EQ(library.files().data.first().id, onService) << "the file took the row's place";
  // For the unknown id the check has to end on its own. Only then does a row that is still failed
  // show the final result.
  ASSERT_TRUE(uploadtest::runUntil([&] { return !library.hasProcessingCheck("file_never_made"); }, time.clock, 60000));
  const PendingItem still = *library.getPendingItem("file_never_made");
  EXPECT_EQ(still.state, PendingItemState::failed);
  EXPECT_TRUE(app::PendingRowLook::of(still).canRetry);
}

// The runner's uploader knows four calls; a load sends it only the
// configuration, and a configuration it accepted is logged as such.
TEST_F(RecoveryToRetry, ALoadConfiguresTheRunnersUploaderWithOnlyCallsItAnswers) {
  engine::BinaryMessenger messenger;
  // The load also starts a recovery run, and this fake answers it with an empty listing.
  BackupRunnerFake backups(messenger.runner());
  QStringList calls;
  const engine::MethodChannel config(messenger.runner(), QString::fromLatin1(engine::channels::kNativeUploadConfig));
  config.setMethodCallHandler([&calls](const engine::MethodCall& call, const engine::MethodResult& result) {
    // Recorded before the answer is chosen, so a call the uploader does not know would still
    // appear in the list and fail the comparison below.
    calls << call.method;
    if (call.method == QLatin1String("configureNativeApiClient")) return result.success(true);
    result.notImplemented();
  });
  sessiontest::LogCapture log;
  LoadRig rig(messenger, *api, analytics, *preferences, *localCopies);
  const sessiontest::Outcome<bool> loaded = uploadtest::drive(rig.appState.getInitialData(), time.clock);
  ASSERT_TRUE(loaded.value.value_or(false)) << uploadtest::failureText(loaded.failure).toStdString();
  // Compares the whole list, so an extra call or a second configuration fails as well.
  EXPECT_EQ(calls, QStringList{"configureNativeApiClient"});
  EXPECT_TRUE(log.has("Native background upload configured successfully"));
  EXPECT_FALSE(log.has("Failed to configure native upload"));
  // The handler refers to the local list of calls, which is destroyed before the messenger, so it
  // is removed first.
  config.setMethodCallHandler({});
}

}  // namespace
