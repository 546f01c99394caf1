#include "SessionHarness.h"

#include "engine/ChannelNames.h"
#include "engine/MethodChannel.h"
#include "TestPaths.h"

#include <QFile>
#include <QJsonDocument>

namespace sessionit {

FakeUploadRunner::FakeUploadRunner(engine::BinaryMessenger& messenger) {
  const engine::MethodChannel channel(messenger.runner(), QString::fromLatin1(engine::channels::kNativeUploadConfig));
  // The handler captures this, so the fake has to stay at its address for as long as the messenger
  // can deliver calls to it.
  channel.setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
    const Call recorded{call.method, call.arguments.toMap()};
    // Recorded before the hook and before the answer, so a hook finds its own call in the list and
    // a held call is visible too.
    calls << recorded;
    if (onCall) onCall(recorded);
    if (call.method == QLatin1String("configureNativeApiClient") && holdConfigure) {
      // There is room for one held call: a second one would replace the first, which could then no
      // longer be answered.
      heldConfigure = result;
    } else if (call.method == QLatin1String("configureNativeApiClient")) {
      result.success(configureAnswer);
    } else {
      result.success();
    }
  });
}

QStringList FakeUploadRunner::methods() const {
  QStringList out;
  for (const Call& call : calls) out << call.method;
  return out;
}

Session::Session(app::SecureStorageService& keychain, app::UrlLauncher& launcher, app::AuthCallbackRelay& relay,
                 app::Preferences& preferences)
    : preferences(preferences), client(keychain), auth(client, launcher, relay) {
  auto recording = std::make_unique<RecordingAnalytics>();
  // The plain pointer has to be taken before the move, which leaves the local one empty.
  analyticsClient = recording.get();
  analytics.initialize(std::move(recording));
  analytics.setUserSource(&settings);
  // These links close the circle between the state holders: they are constructed one after
  // another, so the later ones can be handed over only here.
  appState.setViewProviders(&settings, &teams);
  authProvider.setSettingsProvider(&settings);
}

void SessionIntegrationTest::SetUpTestSuite() {
  FakeServiceTest::SetUpTestSuite();
  // Needs the service running, since its addresses are known only then, and has to precede the
  // configuration, which takes its settings at start-up.
  qputenv("AUTH_BASE_URL_V1", service().v1BaseUrl().toUtf8());
  qputenv("WEB_URL", service().rootUrl().toString().toUtf8());
  qputenv("CALLBACK_URL_SCHEME", "vantrel");
  sessiontest::initializeConfig(service().apiBaseUrl());
}

void SessionIntegrationTest::SetUp() {
  FakeServiceTest::SetUp();
  // A table of cases runs SetUp once a case: each starts with nothing stored.
  preferences->clear();
  session = std::make_unique<Session>(keychain.service(), launcher, relay, *preferences);
}

void SessionIntegrationTest::TearDown() {
  // Lets tasks nobody awaited finish while the Session they use still exists. The second pause
  // lets what its destruction queued run out.
  settle(50);
  session.reset();
  settle(20);
}

void SessionIntegrationTest::restart() {
  settle(50);
  // The old Session goes first, so two never share the keychain and the relay. Unlike in SetUp the
  // preferences are kept, which is what makes this a restart.
  session.reset();
  session = std::make_unique<Session>(keychain.service(), launcher, relay, *preferences);
}

QString SessionIntegrationTest::demoToken() {
  const auto answer = service().request(
      "POST", QStringLiteral("/v2/account/login"),
      QJsonDocument(QJsonObject{{"email", "demo@vantrel.test"}, {"password", kPassword}}).toJson(),
      {{"Content-Type", "application/json"}});
  const QString token = QJsonDocument::fromJson(answer.body)["data"]["token"].toString();
  EXPECT_FALSE(token.isEmpty()) << "sign-in failed: " << answer.body.constData();
  // Forgets earlier requests of the test along with the sign-in, so fetch the token before the
  // traffic you want to count.
  service().clearRequests();
  return token;
}

QJsonObject SessionIntegrationTest::initFixture() {
  QFile file(testsupport::fixturesDir() + QStringLiteral("/records/init.json"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  // A missing file is reported above and then gives an empty object, not a crash.
  return QJsonDocument::fromJson(file.readAll())["data"].toObject();
}

QList<QJsonObject> SessionIntegrationTest::requestsTo(const QString& method, const QString& path) {
  QList<QJsonObject> out;
  for (const QJsonValue& request : service().requests()) {
    if (request[QStringLiteral("path")].toString() == path && request[QStringLiteral("method")].toString() == method) {
      out << request.toObject();
    }
  }
  return out;
}

QString SessionIntegrationTest::header(const QJsonObject& request, const QString& name) {
  const QJsonObject headers = request[QStringLiteral("headers")].toObject();
  for (auto it = headers.begin(); it != headers.end(); ++it) {
    // Header names do not depend on case in HTTP. The first match wins, and an absent header gives
    // an empty string.
    if (it.key().compare(name, Qt::CaseInsensitive) == 0) return it.value().toString();
  }
  return QString();
}

void SessionIntegrationTest::settle(int ms) {
  // The condition is never met, so the wait lasts the full time while events are handled.
  testsupport::waitUntil([] { return false; }, ms);
}

}  // namespace sessionit
