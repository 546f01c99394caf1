/*
 * Builds a settings holder on top of a fake HTTP service for each test and takes it apart again in
 * dependency order. A test arranges the service through its control route, acts on the holder,
 * then compares the holder's state with what the service stored or logged. A coroutine handed to
 * start stays in flight behind a shared Running record, so the test can move the virtual clock or
 * make a second call before finish waits for the end. The waits themselves run on real time,
 * because the fake service answers over real requests.
 */
#pragma once

// A fake service with the settings routes, the app clock on virtual time, a
// REST client signed in as the demo user and a settings holder on it.
#include "FakeService.h"
#include "LibraryTestKit.h"
#include "SignedInClient.h"
#include "TestWait.h"

#include "features/dictation/DictationService.h"
#include "features/notifications/FirebaseMessagingService.h"
#include "features/notifications/PushMessagingClient.h"
#include "features/settings/SettingsProvider.h"
#include "services/ApiClient.h"
#include "services/AuthCallbackRelay.h"
#include "services/AuthService.h"
#include "services/UrlLauncher.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace settingstest {

// The platform's permission answers, scripted by the test.
class ScriptedPushClient : public app::PushMessagingClient {
 public:
  // What authorizationStatus reports. It is separate from answer, so a granted request doesn't
  // change it; a test that needs both to agree sets both.
  app::NotificationAuthorizationStatus current = app::NotificationAuthorizationStatus::notDetermined;
  app::NotificationAuthorizationStatus answer = app::NotificationAuthorizationStatus::authorized;
  int requests = 0;

  QCoro::Task<app::NotificationAuthorizationStatus> requestPermission(app::NotificationPermissionRequest) override {
    // Counted so that a test can tell a denied request from one that was not made at all.
    ++requests;
    co_return answer;
  }
  QCoro::Task<app::NotificationAuthorizationStatus> authorizationStatus() override { co_return current; }
};

class NoBrowser : public app::UrlLauncher {
 public:
  // Reports success without opening anything, so a test run starts no real browser.
  bool openUrl(const QUrl&) override { return true; }
};

// A task started now and left running; the test looks at it later.
template <typename T>
struct Running {
  // Set last, after value or failure, so once it is true the other two are final. A task that
  // threw is also done, with value empty and failure set.
  bool done = false;
  std::optional<T> value;
  std::exception_ptr failure;
};

// Void results are kept out because std::optional<void> can't be formed; those tasks go through
// the overload below, which gives them a Nothing as their value.
template <typename T>
  requires(!std::is_void_v<T>)
std::shared_ptr<Running<T>> start(QCoro::Task<T>&& task) {
  auto state = std::make_shared<Running<T>>();
  // The lambda captures nothing and takes the task and the state as parameters. Parameters are
  // moved into the coroutine frame, whereas captures would live in the lambda object, which is
  // gone once start returns while the coroutine may still be suspended.
  auto wrapper = [](QCoro::Task<T> inner, std::shared_ptr<Running<T>> out) -> QCoro::Task<> {
    try {
      out->value = co_await std::move(inner);
    } catch (...) {
      // Keeps the exception for the test to look at. Without the catch, done would stay false and
      // finish would run into its timeout.
      out->failure = std::current_exception();
    }
    out->done = true;
  };
  // QCoro tasks start eagerly, so the work has run up to its first suspension when start returns;
  // tests rely on this to see a pending status or a moved toggle at once. Dropping the task object
  // doesn't stop the coroutine, and the shared state stays alive for as long as it runs.
  auto detached = wrapper(std::move(task), state);
  Q_UNUSED(detached);
  return state;
}

struct Nothing {};
inline std::shared_ptr<Running<Nothing>> start(QCoro::Task<>&& task) {
  auto wrap = [](QCoro::Task<> inner) -> QCoro::Task<Nothing> {
    co_await std::move(inner);
    co_return Nothing{};
  };
  return start<Nothing>(wrap(std::move(task)));
}

class SettingsFixture : public testsupport::FakeServiceTest {
 protected:
  // The order follows the dependencies: the signed-in client gives rest, the services are built on
  // rest, and the holder takes them all.
  void SetUp() override {
    FakeServiceTest::SetUp();
    signedIn = std::make_unique<testsupport::SignedInClient>(
        service().apiBaseUrl(), testsupport::SignedInClient::Options{{}, sessiontest::closedRemoteConfigUrl()});
    rest = &signedIn->api();
    dictation = std::make_unique<app::DictationService>(*rest);
    auth = std::make_unique<app::AuthService>(*rest, browser, relay);
    firebase = std::make_unique<app::FirebaseMessagingService>(pushClient);
    // The services are passed as raw pointers from get(), so the fixture keeps ownership and has
    // to outlive the holder's use of them.
    app::SettingsProvider::Services s{.rest = *rest};
    s.dictation = dictation.get();
    s.auth = auth.get();
    s.push = firebase.get();
    s.preferences = prefs.store.get();
    // Counts into the fixture through this, which is one more reason why the holder goes first in
    // TearDown.
    s.trackRegistration = [this]() -> QCoro::Task<> {
      ++registrationReports;
      co_return;
    };
    settings = std::make_unique<app::SettingsProvider>(std::move(s));
  }
  // Takes things down in the reverse direction: the holder before the services it points to, and
  // the services before the client that owns the object behind rest.
  void TearDown() override {
    settings.reset();
    auth.reset();
    dictation.reset();
    rest = nullptr;
    signedIn.reset();
  }

  static app::UserSettings demoUser() {
    app::UserSettings user;
    user.id = QStringLiteral("usr_7f3a2c91");
    user.name = QStringLiteral("Demo User");
    user.email = QStringLiteral("demo@vantrel.test");
    user.picture = QStringLiteral("https://cdn.vantrel.test/avatars/usr_7f3a2c91.png");
    user.createdAt = QStringLiteral("2024-01-08T09:12:44.512Z");
    return user;
  }

  // Arranges the settings routes (see routes/settings.py).
  void arrange(const QJsonObject& body) {
    const auto answer = service().request("POST", QStringLiteral("/__control/settings"), QJsonDocument(body).toJson(),
                                          {{"content-type", "application/json"}});
    // ASSERT_EQ returns from this helper, not from the calling test, so a refused arrangement is
    // recorded as a failure while the test runs on.
    ASSERT_EQ(answer.status, 200) << answer.body.constData();
  }
  // Asks the service directly with its own bearer header, so the result is what was really saved
  // and not what the holder remembers.
  QJsonObject storedRecorder() {
    const auto answer = service().request("GET", service().apiBaseUrl() + "/settings/recorder", {},
                                          {{"authorization", "Bearer demo-token"}});
    return QJsonDocument::fromJson(answer.body).object().value("data").toObject();
  }
  // The stored recorder object's value at group.key.
  QJsonValue stored(const char* group, const char* key) {
    // A missing group reads as an empty object and a missing key as undefined, so an absent
    // setting fails the comparison instead of crashing.
    return storedRecorder().value(QLatin1String(group)).toObject().value(QLatin1String(key));
  }
  QJsonArray requestsTo(const QString& method, const QString& path) {
    QJsonArray out;
    for (const QJsonValue& r : service().requests()) {
      // Both must match exactly, and the logged path carries the version prefix, as in
      // /v2/settings/recorder.
      if (r[QStringLiteral("method")].toString() == method && r[QStringLiteral("path")].toString() == path) out << r;
    }
    return out;
  }
  // Waits (real time) until `path` has been asked `count` times.
  bool awaitRequests(const QString& method, const QString& path, int count = 1) {
    // At least count, so extra requests pass too. Tests that forbid a second request compare the
    // size of requestsTo instead.
    return testsupport::waitUntil([&] { return requestsTo(method, path).size() >= count; });
  }
  template <typename T>
  bool finish(const std::shared_ptr<Running<T>>& running, int timeoutMs = 5000) {
    return testsupport::waitUntil([&] { return running->done; }, timeoutMs);
  }

  // Members are destroyed in reverse order of declaration, so the push client, browser and relay
  // stay valid for the services built on them further down.
  librarytest::OwnPreferences prefs;
  sessiontest::VirtualTime time;
  ScriptedPushClient pushClient;
  std::unique_ptr<testsupport::SignedInClient> signedIn;
  // Not owned: points into signedIn and is valid for just as long.
  app::ApiClient* rest = nullptr;
  NoBrowser browser;
  app::AuthCallbackRelay relay;
  std::unique_ptr<app::AuthService> auth;
  std::unique_ptr<app::DictationService> dictation;
  std::unique_ptr<app::FirebaseMessagingService> firebase;
  std::unique_ptr<app::SettingsProvider> settings;
  int registrationReports = 0;
};

}  // namespace settingstest
