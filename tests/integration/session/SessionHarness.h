#pragma once

#include "FakeService.h"
#include "LogCapture.h"
#include "MemorySecureStore.h"
#include "SessionTestKit.h"
#include "TestWait.h"

#include "engine/BinaryMessenger.h"
#include "engine/MethodResult.h"
#include "features/session/AppState.h"
#include "features/auth/AuthProvider.h"
#include "features/library/LibraryProvider.h"
#include "features/recording/InterruptedRecordingRecovery.h"
#include "features/settings/SettingsProvider.h"
#include "features/tags/FeatureFlagsProvider.h"
#include "features/team/TeamProvider.h"
#include "services/AnalyticsClient.h"
#include "services/AnalyticsService.h"
#include "services/ApiClient.h"
#include "services/AuthCallbackRelay.h"
#include "services/AuthService.h"
#include "services/NativeUploadService.h"
#include "services/Preferences.h"
#include "services/TagsService.h"
#include "services/UrlLauncher.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace sessionit {

// The runner's side of "io.vantrel.app.native_upload_config", not built yet:
// it records the calls and answers them.
class FakeUploadRunner {
 public:
  struct Call {
    QString method;
    QVariantMap arguments;
  };
  explicit FakeUploadRunner(engine::BinaryMessenger& messenger);
  QStringList methods() const;

  QList<Call> calls;
  bool configureAnswer = true;
  // A runner whose services have not started yet: the configuration call
  // waits in `heldConfigure` until the test answers it.
  bool holdConfigure = false;
  engine::MethodResult heldConfigure;
  std::function<void(const Call&)> onCall;
};

class RecordingAnalytics : public app::AnalyticsClient {
 public:
  struct Identify {
    QString distinctId;
    QJsonObject set;
    QJsonObject setOnce;
  };
  void capture(const QString& event, const QJsonObject&) override { events << event; }
  void screen(const QString& name) override { screens << name; }
  void identify(const QString& distinctId, const QJsonObject& set, const QJsonObject& setOnce) override {
    identifies.append({distinctId, set, setOnce});
  }
  void reset() override {
    ++resets;
    if (onReset) onReset();
  }

  QStringList events;
  QStringList screens;
  QList<Identify> identifies;
  int resets = 0;
  std::function<void()> onReset;
};

class RecordingRecovery : public app::InterruptedRecordingRecovery {
 public:
  QCoro::Task<> autoRecoverInterruptedRecordings() override {
    ++runs;
    co_return;
  }
  int runs = 0;
};

// A browser that only remembers the pages it was asked to open.
class RecordingLauncher : public app::UrlLauncher {
 public:
  bool openUrl(const QUrl& url) override {
    opened << url;
    return true;
  }
  QList<QUrl> opened;
};

// One start of the app: the state holders in start-up order, over a keychain
// and a preferences store that outlive it, so that a second Session is a restart.
struct Session {
  Session(app::SecureStorageService& keychain, app::UrlLauncher& launcher, app::AuthCallbackRelay& relay,
          app::Preferences& preferences);

  app::Preferences& preferences;

  engine::BinaryMessenger messenger;
  FakeUploadRunner runner{messenger};
  app::ApiClient client;  // over the test's keychain
  app::AuthService auth;
  app::NativeUploadService nativeUpload{messenger.app(), client};
  app::TagsService tags{client};
  RecordingAnalytics* analyticsClient = nullptr;  // owned by `analytics`
  app::AnalyticsService analytics;
  double nextDraw = 0.75;  // the feature flags' random source
  int draws = 0;
  app::LibraryProvider library{preferences, &client};
  app::FeatureFlagsProvider flags{tags, analytics, [this] {
                                    ++draws;
                                    return nextDraw;
                                  }};
  RecordingRecovery recovery;
  app::AppState appState{library, flags, {&client, &auth, &nativeUpload, &analytics, &recovery, &preferences}};
  app::SettingsProvider settings{{.rest = client, .auth = &auth}};
  app::TeamProvider teams{auth, preferences};
  app::AuthProvider authProvider{auth, appState};
};

// The fake service with the configuration pointed at it (sign-in pages
// included), an in-memory keychain and preferences store, the log
// captured, and a Session.
class SessionIntegrationTest : public testsupport::FakeServiceTest {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Ends the current Session and starts a new one over the same keychain and preferences.
  void restart();
  // A signed JWT-shaped token of the demo account, straight from the service.
  QString demoToken();
  // The "data" object of tests/fixtures/records/init.json.
  static QJsonObject initFixture();
  QList<QJsonObject> requestsTo(const QString& method, const QString& path);
  static QString header(const QJsonObject& request, const QString& name);
  // Lets background work that the app started (without awaiting) finish.
  static void settle(int ms = 150);

  static constexpr const char* kDemoUserId = "usr_7f3a2c91";
  static constexpr const char* kDemoTeamId = "team_4b81d0e2";
  static constexpr const char* kPassword = "demo-password";

  sessiontest::ScopedEnv noDevToken{"DEV_VANTREL_TOKEN", std::nullopt};
  sessiontest::ScopedEnv development{"SENTRY_ENVIRONMENT", QStringLiteral("development")};
  sessiontest::MemorySecureStore keychain;
  std::unique_ptr<app::Preferences> preferences = app::Preferences::inMemory();
  sessiontest::LogCapture log;
  RecordingLauncher launcher;
  app::AuthCallbackRelay relay;
  std::unique_ptr<Session> session;
};

}  // namespace sessionit
