/*
 * Fixture and helpers for tests that open library dialogs over a real window and talk to an
 * in-process service. The signed-in client is shared by the suite, while preferences, browser,
 * providers and window are built anew for each test. Requests go from a dialog through the
 * providers to the client and on to the service, and results come back as toasts, which toasts()
 * reads from the window's children. Deletions and queued events need drain() before a test can see
 * their effect.
 */
#pragma once

#include "FakeService.h"
#include "SignedInClient.h"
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

// A store of the test's own; the app-wide one is left alone.
struct OwnPreferences {
  std::unique_ptr<app::Preferences> store = app::Preferences::inMemory();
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
    // Comes after the base set-up because it takes the service's base URL, and stays for the
    // suite; TearDownTestSuite deletes it before the service goes.
    signedIn_ = new testsupport::SignedInClient(service().apiBaseUrl(), {QStringLiteral("https://web.vantrel.test")});
  }
  static void TearDownTestSuite() {
    delete signedIn_;
    signedIn_ = nullptr;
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
    // Deletes the dialogs along with their parent while the providers they refer to still exist,
    // since fixture members are destroyed after TearDown.
    delete window.data();
    drain();
  }

  static void drain() {
    for (int i = 0; i < 3; ++i) {
      // processEvents() alone does not run deleteLater() requests, so they are sent by hand; three
      // rounds also catch deletions queued by earlier ones.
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

  static app::ApiClient& api() { return signedIn_->api(); }

  // Declaration order matters from here down: teams is built from auth, auth from browser and
  // relay, and both providers from the preferences store.
  OwnPreferences prefs;
  RecordingBrowser browser;
  app::AuthCallbackRelay relay;
  app::AuthService auth{api(), browser, relay};
  app::TeamProvider teams{auth, *prefs.store};
  app::LibraryProvider library{*prefs.store, &api()};
  QPointer<QWidget> window;

 private:
  static inline testsupport::SignedInClient* signedIn_ = nullptr;
};

}  // namespace librarydialogs
