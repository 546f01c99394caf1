#pragma once

#include "FakeService.h"
#include "platform/secure_store/SecureStore.h"
#include "services/Preferences.h"
#include "services/SecureStorageService.h"

#include "config.h"
#include "features/library/LibraryProvider.h"
#include "features/team/TeamProvider.h"
#include "services/ApiClient.h"
#include "services/AuthCallbackRelay.h"
#include "services/AuthService.h"
#include "services/UrlLauncher.h"
#include "services/models/TeamFromAPI.h"
#include "widgets/CustomToast.h"
#include "widgets/ThemeController.h"

#include <QApplication>
#include <QJsonObject>
#include <QPointer>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

namespace librarydialogs {

inline constexpr const char* kTeam = "team_4b81d0e2";
inline constexpr const char* kFolder = "fld_2d9e6a10";

// A keychain in memory for the API client's token.
class MemorySecureStore : public platform::SecureStore {
 public:
  MemorySecureStore() { app::SecureStorageService::setStore(this); }
  ~MemorySecureStore() override { app::SecureStorageService::setStore(nullptr); }
  QCoro::Task<Result> read(QString key) override {
    if (!entries.contains(key)) co_return Result{Status::notFound, {}, QStringLiteral("not found")};
    co_return Result{Status::ok, entries.value(key), {}};
  }
  QCoro::Task<Result> write(QString key, QString value) override {
    entries.insert(key, value);
    co_return Result{};
  }
  QCoro::Task<Result> remove(QString key) override {
    entries.remove(key);
    co_return Result{};
  }
  QMap<QString, QString> entries;
};

class ScopedPreferences {
 public:
  ScopedPreferences() : store(app::Preferences::inMemory()) { app::Preferences::setShared(store.get()); }
  ~ScopedPreferences() { app::Preferences::setShared(nullptr); }
  std::unique_ptr<app::Preferences> store;
};

inline QStringList idsOf(const QList<app::File>& files) {
  QStringList ids;
  for (const auto& f : files) ids << f.id;
  return ids;
}

class RecordingBrowser : public app::UrlLauncher {
 public:
  bool openUrl(const QUrl& url) override {
    opened << url;
    return true;
  }
  QList<QUrl> opened;
};

// The fake service with the demo seed, an API client signed in as the demo
// user, the demo team selected and a shown window in the light theme.
class LibraryDialogsTest : public testsupport::FakeServiceTest {
 protected:
  static void SetUpTestSuite() {
    FakeServiceTest::SetUpTestSuite();
    qputenv(qPrintable(app::Config::variableName(app::ConfigKey::authBaseUrlV2)), service().apiBaseUrl().toUtf8());
    qputenv(qPrintable(app::Config::variableName(app::ConfigKey::webUrl)), "https://web.vantrel.test");
    qputenv(qPrintable(app::Config::variableName(app::ConfigKey::remoteConfigUrl)), "http://127.0.0.1:9/remote.json");
    app::Config::resetForTesting();
    QCoro::waitFor(app::Config::initialize());
    keychain_ = new MemorySecureStore();
    client_ = new app::ApiClient();
    QCoro::waitFor(client_->saveToken(QStringLiteral("demo-token")));
  }
  static void TearDownTestSuite() {
    delete client_;
    delete keychain_;
    FakeServiceTest::TearDownTestSuite();
  }

  void SetUp() override {
    FakeServiceTest::SetUp();
    QStandardPaths::setTestModeEnabled(true);
    app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
    teams.setTeams({app::TeamFromAPI::fromJson(QJsonObject{
        {"_id", "id_team"}, {"teamId", kTeam}, {"name", "Demo Team"}, {"createdAt", "2024-01-08T09:12:44Z"}})});
    window = new QWidget;
    window->setObjectName(QStringLiteral("testWindow"));
    window->resize(900, 640);
    window->show();
  }
  void TearDown() override {
    delete window.data();
    drain();
  }

  static void drain() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
    }
  }
  QStringList toasts() const {
    QStringList out;
    for (auto* t : window->findChildren<app::CustomToast*>()) out << t->content().message;
    return out;
  }
  template <typename T>
  T* find(const QString& name) const {
    return window->findChild<T*>(name);
  }
  void screenshot(QWidget* what, const QString& path) {
    drain();
    what->grab().save(path);
  }

  static app::ApiClient& api() { return *client_; }

  ScopedPreferences prefs;
  RecordingBrowser browser;
  app::AuthCallbackRelay relay;
  app::AuthService auth{*client_, browser, relay};
  app::TeamProvider teams{auth, app::Preferences::shared()};
  app::LibraryProvider library{client_};
  QPointer<QWidget> window;

 private:
  static inline MemorySecureStore* keychain_ = nullptr;
  static inline app::ApiClient* client_ = nullptr;
};

}  // namespace librarydialogs
