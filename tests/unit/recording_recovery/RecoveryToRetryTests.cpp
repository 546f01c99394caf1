// From an initial-data load to a recovered recording in the library: the
// load starts the recovery run, the fake runner lists one backup, its
// failed pending item gets the rebuilt file and can be retried, and the
// retry uploads it by multipart into the fake service.
#include "BackupRunnerFake.h"
#include "TestWait.h"
#include "UploadTestKit.h"
#include "LogCapture.h"

#include "engine/ChannelNames.h"
#include "engine/MethodChannel.h"

#include "features/library/LibraryProvider.h"
#include "features/library/pending/PendingItemRetry.h"
#include "features/library/rows/PendingRowLook.h"
#include "features/recording/PendingItemUploadHelper.h"
#include "features/recording/RecordingAutoRecovery.h"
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

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using app::PendingItem;
using app::PendingItemState;
using recoverytest::BackupRunnerFake;

class NoBrowser : public app::UrlLauncher {
 public:
  bool openUrl(const QUrl&) override { return false; }
};

class NoAnalytics : public app::AnalyticsClient {
 public:
  void capture(const QString&, const QJsonObject&) override {}
  void screen(const QString&) override {}
  void identify(const QString&, const QJsonObject&, const QJsonObject&) override {}
  void reset() override {}
};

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
    preferences = app::Preferences::inMemory();
    app::Preferences::setShared(preferences.get());
    app::LocalRecordingsService::setDocumentsDirectory(dir.filePath("documents"));
    analytics.initialize(std::make_unique<NoAnalytics>());
  }
  void TearDown() override {
    app::LocalRecordingsService::setDocumentsDirectory(std::nullopt);
    app::Preferences::setShared(nullptr);
    UploadServiceTest::TearDown();
  }

  std::unique_ptr<app::Preferences> preferences;
  app::AnalyticsService analytics;
};

// The holders a signed-in load runs with, on the runner's channels.
struct LoadRig {
  LoadRig(engine::BinaryMessenger& messenger, app::ApiClient& api, app::AnalyticsService& analytics,
          app::Preferences& preferences)
      : auth(api, browser, relay),
        nativeUpload(messenger.app(), api),
        tags(api),
        library(&api),
        flags(tags, analytics, [] { return 0.75; }),
        recoveryClient(messenger.app()),
        recoveryService(recoveryClient),
        recovery(library, recoveryService, preferences),
        appState(library, flags, {&api, &auth, &nativeUpload, &analytics, &recovery}),
        teams(auth, preferences) {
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
  runner.backups = QVariantList{BackupRunnerFake::element(backupId, "Weekly sync", 4, "team_4b81d0e2", "recents")};
  const QString rebuilt = uploadtest::writeRandomFile(dir, "recovered_" + backupId + ".mp4", 300 * 1024, 7);
  runner.rebuilds[backupId] = {rebuilt, std::nullopt};

  LoadRig rig(messenger, *api, analytics, *preferences);
  app::LibraryProvider& library = rig.library;
  app::AppState& appState = rig.appState;
  app::TeamProvider& teams = rig.teams;

  // The recording whose upload failed, stored under its backup's id, with no backup known yet.
  PendingItem failed;
  failed.id = backupId;
  failed.type = app::PendingItemType::recording;
  failed.displayName = QStringLiteral("Weekly sync");
  failed.teamId = QStringLiteral("team_4b81d0e2");
  failed.folderId = QStringLiteral("recents");
  failed.state = PendingItemState::failed;
  failed.errorMessage = QStringLiteral("Upload failed");
  library.addPendingItem(failed);
  EXPECT_FALSE(app::PendingRowLook::of(failed).canRetry);

  const sessiontest::Outcome<bool> loaded = uploadtest::drive(appState.getInitialData(), time.clock);
  ASSERT_TRUE(loaded.value.value_or(false)) << uploadtest::failureText(loaded.failure).toStdString();
  ASSERT_TRUE(uploadtest::runUntil([&] { return library.getPendingItem(failed.id)->localBackupPath.has_value(); },
                                   time.clock, 10000));

  const PendingItem linked = *library.getPendingItem(failed.id);
  EXPECT_EQ(linked.state, PendingItemState::failed);
  EXPECT_EQ(linked.localBackupPath, rebuilt);
  EXPECT_EQ(linked.recordingDuration, std::chrono::seconds(40));
  EXPECT_TRUE(app::PendingRowLook::of(linked).canRetry) << "the row shows its retry icon";
  EXPECT_EQ(linked.segmentBackupId, backupId);
  EXPECT_EQ(linked.errorMessage, QStringLiteral("Upload failed"));

  auto analyticsPtr = std::make_unique<QuietRetryAnalytics>();
  QuietRetryAnalytics* retryAnalytics = analyticsPtr.get();
  app::PendingItemRetry retry(library, teams,
                              {std::make_unique<app::RecordingRecoveryClient>(messenger.app()),
                               std::make_unique<app::PendingItemUploadHelper>(api.get()), std::move(analyticsPtr)},
                              [](const QString&, bool) {});
  auto retried = [](app::PendingItemRetry& r, PendingItem item) -> QCoro::Task<bool> {
    co_await r.retry(item);
    co_return true;
  };
  ASSERT_TRUE(uploadtest::drive(retried(retry, linked), time.clock).value.value_or(false));

  const QJsonArray inits = requestsTo("PUT", "/v2/files/upload/multipart/init/team_4b81d0e2/recents");
  ASSERT_EQ(inits.size(), 1);
  const QJsonObject initBody = QJsonDocument::fromJson(inits[0]["body"].toString().toUtf8()).object();
  EXPECT_EQ(initBody["source"].toString(), "multipart-retry-upload-macos");
  EXPECT_EQ(initBody["contentType"].toString(), "video/mp4");
  EXPECT_EQ(requestsTo("PUT", "/v2/files/upload/multipart/finalize/").size(), 1);
  EXPECT_TRUE(requestsTo("POST", "/v2/files/upload/urls/").isEmpty()) << "no single upload";
  EXPECT_EQ(retryAnalytics->methods, QStringList{"segment_backup"});
  EXPECT_FALSE(library.getPendingItem(failed.id).has_value()) << "the item became the file";
  ASSERT_FALSE(library.files().data.isEmpty());
  EXPECT_EQ(library.files().data.first().name, "Weekly sync.mp4");
  EXPECT_EQ(uploadtest::md5Of(rebuilt), QByteArray()) << "the rebuilt file went once it was uploaded";
}

// The runner's uploader knows four calls; a load sends it only the
// configuration, and a configuration it accepted is logged as such.
TEST_F(RecoveryToRetry, ALoadConfiguresTheRunnersUploaderWithOnlyCallsItAnswers) {
  engine::BinaryMessenger messenger;
  BackupRunnerFake backups(messenger.runner());
  QStringList calls;
  const engine::MethodChannel config(messenger.runner(), QString::fromLatin1(engine::channels::kNativeUploadConfig));
  config.setMethodCallHandler([&calls](const engine::MethodCall& call, const engine::MethodResult& result) {
    calls << call.method;
    if (call.method == QLatin1String("configureNativeApiClient")) return result.success(true);
    result.notImplemented();
  });
  sessiontest::LogCapture log;
  LoadRig rig(messenger, *api, analytics, *preferences);
  const sessiontest::Outcome<bool> loaded = uploadtest::drive(rig.appState.getInitialData(), time.clock);
  ASSERT_TRUE(loaded.value.value_or(false)) << uploadtest::failureText(loaded.failure).toStdString();
  EXPECT_EQ(calls, QStringList{"configureNativeApiClient"});
  EXPECT_TRUE(log.has("Native background upload configured successfully"));
  EXPECT_FALSE(log.has("Failed to configure native upload"));
  config.setMethodCallHandler({});
}

}  // namespace
