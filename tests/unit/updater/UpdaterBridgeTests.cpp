/*
 * Drives the updater over the app's method channel and checks what the app hears back, what lands
 * in the staging folder and which requests reach the server. The fixture plays the app: its calls
 * leave from the app end of one messenger, and the runner's reports come back into a list. The
 * release tests publish to a fake service, initialize the bridge, start a check and then wait,
 * since the outcome arrives after the call has returned. Retry delays and whole deadlines follow a
 * virtual clock that the tests advance by hand, while the traffic itself takes real time. The last
 * test runs the updater without the bridge, against a server that sends too much or too slowly.
 */
#include "ChannelCall.h"
#include "FakeService.h"
#include "HostileHttpServer.h"
#include "TestWait.h"

#include "engine/BinaryMessenger.h"
#include "platform/updater/SoftwareUpdater.h"
#include "runner/channels/UpdaterBridge.h"
#include "timing/VirtualClock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sodium.h>

namespace {

using engine::MethodResponse;
using namespace std::chrono_literals;

// Carries both directions: the tests' calls to the runner and the runner's reports to the app.
constexpr auto kChannel = "io.vantrel.app.software_updater";

// A libsodium signing pair. The public half goes into the updater's configuration as Base64, the
// secret half signs packages, so a second pair stands for a foreign signer.
struct KeyPair {
  QByteArray publicKey;
  QByteArray secretKey;
  static KeyPair make() {
    // libsodium writes through raw pointers and checks no sizes, so both buffers must have their
    // full length before the call.
    KeyPair k{QByteArray(crypto_sign_PUBLICKEYBYTES, 0), QByteArray(crypto_sign_SECRETKEYBYTES, 0)};
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(k.publicKey.data()),
                        reinterpret_cast<unsigned char*>(k.secretKey.data()));
    return k;
  }
  QByteArray sign(const QByteArray& data) const {
    // A detached signature has the fixed length crypto_sign_BYTES, which is why no length is asked
    // for below (the nullptr).
    QByteArray signature(crypto_sign_BYTES, 0);
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(data.constData()), data.size(),
                         reinterpret_cast<const unsigned char*>(secretKey.constData()));
    return signature;
  }
};

// One report from the runner, stored by value so that a test can look at it after the handler has
// returned.
struct Heard {
  QString method;
  QVariant arguments;
};

// gtest builds a new fixture for each test, so the key, the staging folder, the messenger and the
// list of reports are not shared between tests.
class UpdaterBridgeTest : public testsupport::FakeServiceTest {
 protected:
  timing::VirtualClock clock;
  KeyPair key = KeyPair::make();
  // Initialised from `key`, so it has to be declared after it. The updater factory reads it when
  // it runs, which lets a test change the key before calling initialize.
  QString configuredKey = QString::fromLatin1(key.publicKey.toBase64());
  QTemporaryDir staging;
  engine::BinaryMessenger messenger;
  std::unique_ptr<runner::UpdaterBridge> bridge;
  std::vector<Heard> heard;  // the runner's reports, as the app receives them

  void SetUp() override {
    // sodium_init gives 0 the first time and 1 when the library is already set up; only a negative
    // value is a failure.
    ASSERT_GE(sodium_init(), 0);
    FakeServiceTest::SetUp();
    // Installed before the bridge exists, so that the bridge and the updater it creates find the
    // virtual clock from the start.
    timing::Clock::setCurrent(&clock);
    bridge = std::make_unique<runner::UpdaterBridge>(
        messenger.runner(), runner::UpdaterBridge::Options{[this](platform::updater::SoftwareUpdaterDelegate& delegate) {
                                                             // 1.0.0 is the version that published releases are
                                                             // compared with. The 400 ms are real time: the
                                                             // time-out test delays the feed by 1500 ms to exceed
                                                             // them.
                                                             platform::updater::SoftwareUpdater::Config config{
                                                                 "1.0.0", configuredKey, staging.path(), true, 400ms};
                                                             return std::make_unique<platform::updater::SoftwareUpdater>(
                                                                 config, delegate);
                                                           },
                                                           true});
    // The handler outlives this temporary channel object, as reports keep arriving during the
    // tests. It is set before any call is made, so no early report is missed.
    engine::MethodChannel(messenger.app(), QString::fromLatin1(kChannel))
        .setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
          heard.push_back({call.method, call.arguments});
          result.success();
        });
  }
  void TearDown() override {
    // The bridge goes first, while the clock is still installed; afterwards the global pointer is
    // cleared, because the clock it points to dies with the fixture.
    bridge.reset();
    timing::Clock::setCurrent(nullptr);
  }

  // A call without an answer is recorded as a failure and yields an empty response, so the
  // caller's checks go on instead of reading an empty optional.
  MethodResponse call(const QString& method, const QVariant& arguments = {}) {
    const auto response = testsupport::callChannel(messenger.app(), QString::fromLatin1(kChannel), method, arguments);
    EXPECT_TRUE(response) << method.toStdString();
    return response.value_or(MethodResponse{});
  }
  QString feedURL() const { return service().rootUrl().toString() + QStringLiteral("/updates/appcast.json"); }
  void initialize() {
    // ASSERT leaves only this helper, not the test that called it; the failure is still recorded.
    ASSERT_TRUE(call("initialize", QVariantMap{{"feedURL", feedURL()}, {"checkInterval", 3600}}).isSuccess());
  }

  // Publishes one release whose package is signed by `signer`.
  void publish(const QString& version, const QByteArray& package, const KeyPair& signer, bool withNotes = true) {
    const QString name = "vantrel-" + version + ".tar.gz";
    // Length and signature are computed from the same bytes that are uploaded below. With a
    // foreign signer, then, the signature is the only part of the item that does not fit.
    QJsonObject item{{"version", version},
                     {"displayVersion", version + " (build 7)"},
                     {"url", service().rootUrl().toString() + "/updates/files/" + name},
                     {"length", package.size()},
                     {"signature", QString::fromLatin1(signer.sign(package).toBase64())}};
    // Without notes the key is absent, not empty, and the report to the app is expected to lack it
    // too.
    if (withNotes) item["releaseNotesURL"] = "https://vantrel.example/notes/" + version;
    // Feed item and package travel in one control request. The key in `files` has to equal the
    // last part of the item's URL, or the download would not find the package.
    const QJsonObject body{{"items", QJsonArray{item}}, {"files", QJsonObject{{name, QString::fromLatin1(package.toBase64())}}}};
    const auto answer = service().request("POST", "/__control/updates", QJsonDocument(body).toJson(),
                                          {{"Content-Type", "application/json"}});
    ASSERT_EQ(answer.status, 200);
  }

  bool heardMethod(const char* method) const {
    // Looks at everything heard since the start of the test or the last clear(), not just at the
    // latest report.
    return std::any_of(heard.begin(), heard.end(), [&](const Heard& h) { return h.method == QLatin1String(method); });
  }
  int appcastRequests() {
    int n = 0;
    // The comparison binds tighter than +=, so each logged request adds 1 when its path is the
    // feed's and 0 otherwise.
    for (const QJsonValue& r : service().requests()) n += r.toObject()["path"].toString() == "/updates/appcast.json";
    return n;
  }
};

// The rows run on one bridge that has not been initialized, and the rejected initialize rows must
// leave it that way, or the later NOT_INITIALIZED rows would fail. "enabled as text" gets
// INVALID_ARGUMENTS rather than NOT_INITIALIZED, which shows that arguments are checked before the
// state.
TEST_F(UpdaterBridgeTest, CallsAreCheckedBeforeAnythingStarts) {
  struct Case {
    const char* name;
    const char* method;
    QVariant arguments;
    const char* code;
    // Left empty where only the code matters; the loop then skips the message.
    QString message;
  };
  const std::vector<Case> cases = {
      {"feed not a text", "initialize", QVariantMap{{"feedURL", 5}}, "INVALID_ARGUMENTS", "initialize requires {feedURL: String}"},
      {"no map", "initialize", QStringLiteral("https://x"), "INVALID_ARGUMENTS", "initialize requires {feedURL: String}"},
      {"not a URL", "initialize", QVariantMap{{"feedURL", "not a url"}}, "INVALID_URL", "feedURL is not a valid URL: not a url"},
      {"plain http off loopback", "initialize", QVariantMap{{"feedURL", "http://updates.vantrel.example/appcast.json"}},
       "INVALID_URL", "feedURL must be an https URL: http://updates.vantrel.example/appcast.json"},
      {"enabled as text", "setAutomaticChecks", QVariantMap{{"enabled", "yes"}}, "INVALID_ARGUMENTS",
       "setAutomaticChecks requires a bool argument"},
      {"check first", "checkForUpdates", {}, "NOT_INITIALIZED", {}},
      {"background first", "checkForUpdatesInBackground", {}, "NOT_INITIALIZED", {}},
      {"setting first", "setAutomaticChecks", QVariantMap{{"enabled", true}}, "NOT_INITIALIZED", {}},
      {"date first", "getLastUpdateCheckDate", {}, "NOT_INITIALIZED", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = call(QString::fromLatin1(c.method), c.arguments);
    EXPECT_EQ(r.code, c.code);
    if (!c.message.isEmpty()) EXPECT_EQ(r.message.value_or(QString()), c.message);
    EXPECT_FALSE(r.details.isValid());
  }
  // The name lacks the final "s" of checkForUpdates: an unknown method is answered as not
  // implemented, not with an error code.
  EXPECT_TRUE(call("checkForUpdate").isNotImplemented());

  // Without a signing key the updater does not start, and stays uninitialised.
  configuredKey.clear();
  const auto failed = call("initialize", QVariantMap{{"feedURL", feedURL()}});
  EXPECT_EQ(failed.code, "START_FAILED");
  // Only the prefix is fixed; the updater's own reason follows it.
  EXPECT_TRUE(failed.message.value_or(QString()).startsWith("Failed to start the updater: "));
  EXPECT_EQ(call("canCheckForUpdates").code, "NOT_INITIALIZED");
  configuredKey = QString::fromLatin1(key.publicKey.toBase64());
  // The same bridge must start now, so a failed start may not block a later one.
  initialize();
  // An invalid QVariant stands for "no check yet".
  EXPECT_EQ(call("getLastUpdateCheckDate").value, QVariant());
  // Automatic checks stay off until they are switched on, even though initialize passed a
  // checkInterval of 3600.
  EXPECT_EQ(call("getAutomaticChecks").value, QVariant(false));
  EXPECT_TRUE(call("setAutomaticChecks", QVariantMap{{"enabled", true}}).isSuccess());
  EXPECT_EQ(call("getAutomaticChecks").value, QVariant(true));
  EXPECT_EQ(call("canCheckForUpdates").value, QVariant(true));
}

// Follows a good release all the way: the feed is read, the app is told, the package is downloaded
// and verified, then staged.
TEST_F(UpdaterBridgeTest, ANewerSignedReleaseIsReportedAndStagedForTheNextStart) {
  const QByteArray package = QByteArray("release 2.0.0 ") + QByteArray(64 * 1024, 'p');
  publish("2.0.0", package, key);
  initialize();
  ASSERT_TRUE(call("checkForUpdatesInBackground").isSuccess());
  // Waits for the staged package instead of the report, because staging is the last step; draining
  // the events then lets any surplus report arrive before they are counted.
  ASSERT_TRUE(testsupport::waitUntil([&] { return platform::updater::SoftwareUpdater::stagedUpdate(staging.path()).has_value(); }));
  testsupport::drainEvents();

  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].method, "updaterDidFindValidUpdate");
  EXPECT_EQ(heard[0].arguments.toMap(), (QVariantMap{{"version", "2.0.0"},
                                                     {"displayVersion", "2.0.0 (build 7)"},
                                                     {"releaseNotesURL", "https://vantrel.example/notes/2.0.0"}}));
  const auto staged = platform::updater::SoftwareUpdater::stagedUpdate(staging.path());
  EXPECT_EQ(staged->version, "2.0.0");
  QFile file(staged->packagePath);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Compares all 65550 bytes (14 of text and 64 KiB of filler), so a cut or altered file would not
  // pass.
  EXPECT_EQ(file.readAll(), package);
  // Nobody has advanced the virtual clock, so the time of the check still equals now().
  EXPECT_EQ(call("getLastUpdateCheckDate").value, QVariant(clock.now().toString(Qt::ISODate)));
}

TEST_F(UpdaterBridgeTest, NoNewerReleaseIsReportedAsSuch) {
  // Equal to the configured 1.0.0, hence not newer, although the package is correctly signed.
  publish("1.0.0", "same version", key);
  initialize();
  ASSERT_TRUE(call("checkForUpdates").isSuccess());
  ASSERT_TRUE(testsupport::waitUntil([&] { return !heard.empty(); }));
  EXPECT_EQ(heard[0].method, "updaterDidNotFindUpdate");
  EXPECT_FALSE(heard[0].arguments.isValid());
  // A second initialize keeps the one updater; the release found later has no notes.
  publish("1.5.0", "newer", key, false);
  initialize();
  ASSERT_TRUE(call("checkForUpdates").isSuccess());
  // The first report is still in the list, so the second check is done when there are two.
  ASSERT_TRUE(testsupport::waitUntil([&] { return heard.size() >= 2; }));
  EXPECT_EQ(heard[1].arguments.toMap(), (QVariantMap{{"version", "1.5.0"}, {"displayVersion", "1.5.0 (build 7)"}}));
}

TEST_F(UpdaterBridgeTest, APackageWithoutTheKeysSignatureIsRefusedAndNothingIsStaged) {
  publish("2.0.0", "tampered or foreign", KeyPair::make());
  initialize();
  ASSERT_TRUE(call("checkForUpdatesInBackground").isSuccess());
  ASSERT_TRUE(testsupport::waitUntil([&] { return heardMethod("updaterFailed"); }));
  // The report is the last one heard; the update may have been announced before its package was
  // refused.
  EXPECT_EQ(heard.back().arguments.toMap().value("error").toString(), "the update package's signature is not valid");
  EXPECT_FALSE(platform::updater::SoftwareUpdater::stagedUpdate(staging.path()));
  EXPECT_TRUE(QDir(staging.path()).entryList(QDir::Files).isEmpty());
  // Refused once for good: not taken for a transient error.
  clock.advance(6s);
  testsupport::drainEvents();
  EXPECT_EQ(appcastRequests(), 1);
}

// The sequence is: time-out in real time, silence towards the app, retry at exactly 5 s of virtual
// time, success. A second time-out must then be reported.
TEST_F(UpdaterBridgeTest, AFeedTimeoutIsRetriedOnceAfterFiveSecondsThenReported) {
  publish("2.0.0", "release", key);
  testsupport::ScriptedFault slow;
  slow.path = "/updates/appcast.json";
  slow.delayMs = 1500;
  // Only one request is slowed, so the retry gets a prompt answer.
  slow.times = 1;
  service().scriptFault(slow);
  initialize();
  ASSERT_TRUE(call("checkForUpdatesInBackground").isSuccess());
  // The time-out passes without a report to the app.
  ASSERT_TRUE(testsupport::waitUntil([&] { return call("canCheckForUpdates").value == QVariant(true); }, 5000));
  testsupport::drainEvents();
  EXPECT_TRUE(heard.empty());
  // 100 ms short of the delay: at 4.9 s there must still be one request, and the next 100 ms
  // complete the 5 s.
  clock.advance(4900ms);
  testsupport::drainEvents();
  EXPECT_EQ(appcastRequests(), 1);
  clock.advance(100ms);
  ASSERT_TRUE(testsupport::waitUntil([&] { return heardMethod("updaterDidFindValidUpdate"); }));
  EXPECT_EQ(appcastRequests(), 2);

  // The retry happens once per process: the next time-out reaches the app.
  service().scriptFault(slow);
  // The update was announced before its package was dealt with; the updater has to be idle again
  // before another check can start.
  ASSERT_TRUE(testsupport::waitUntil([&] { return call("canCheckForUpdates").value == QVariant(true); }, 5000));
  heard.clear();
  ASSERT_TRUE(call("checkForUpdatesInBackground").isSuccess());
  ASSERT_TRUE(testsupport::waitUntil([&] { return heardMethod("updaterFailed"); }, 5000));
  EXPECT_TRUE(heard.back().arguments.toMap().value("error").toString().contains("timeout"));
}

// What the updater told its owner.
struct RecordingDelegate : platform::updater::SoftwareUpdaterDelegate {
  // Has to be set before the updater starts, as feedURL() hands it out as it stands.
  QUrl feed;
  std::vector<platform::updater::UpdateError> errors;
  int found = 0;
  int staged = 0;
  std::optional<QUrl> feedURL() const override { return feed; }
  void didFindValidUpdate(const platform::updater::AppcastItem&) override { ++found; }
  void didNotFindUpdate() override {}
  void didStageUpdate(const platform::updater::StagedUpdate&) override { ++staged; }
  // Kept in order of arrival; the test looks at the first.
  void didAbortWithError(const platform::updater::UpdateError& error) override { errors.push_back(error); }
};

// A feed or a package from a hostile server is never read past its cap or
// the length the feed gives, nor waited on past a whole deadline, however
// steadily its bytes come; nothing of it stays in the staging folder.
TEST(SoftwareUpdater, AFeedOrPackageIsCutAtItsCapItsLengthOrItsDeadline) {
  using platform::updater::SoftwareUpdater;
  // This test has no fixture, so it sets up libsodium itself.
  ASSERT_GE(sodium_init(), 0);
  // Without a Content-Length the body ends only when the connection closes, so the client cannot
  // tell from the head how much will come.
  const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n";
  struct Case {
    const char* name;
    // An empty head means that the test builds a proper feed and the package is what goes wrong.
    testsupport::HostileAnswer feed;
    testsupport::HostileAnswer package;
    qint64 length;     // the package's, as the feed gives it
    bool pastDeadline;  // the answer trickles: the clock moves past the deadline
    qint64 code;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"a feed larger than its cap", {ok, "{\"items\": [", true}, {}, 0, false, platform::updater::kFeedFailed,
       "larger than 4194304 bytes"},
      {"a feed that trickles past its deadline", {ok, "{", true, 100}, {}, 0, true, platform::updater::kFeedFailed,
       "no whole answer"},
      {"a package longer than the feed says", {}, {ok, {}, true}, 4112, false, platform::updater::kPackageLengthMismatch,
       "more than 4112 bytes"},
      {"a package that trickles past its deadline", {}, {ok, "p", true, 100}, 1000000, true,
       platform::updater::kDownloadFailed, "no whole answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    timing::VirtualClock clock;
    timing::Clock::setCurrent(&clock);
    QTemporaryDir staging;
    testsupport::HostileHttpServer hostile;
    testsupport::HostileAnswer feed = c.feed;
    if (feed.head.isEmpty()) {  // a feed of one item whose package the server spoils
      // The signature has the right length but is made up. The expected errors all come earlier,
      // from the length or the deadline, so it is not what ends the download.
      const QJsonObject item{{"version", "2.0.0"},
                             {"url", hostile.url("/package.tar.gz").toString()},
                             {"length", c.length},
                             {"signature", QString::fromLatin1(QByteArray(64, 's').toBase64())}};
      feed = {ok, QJsonDocument(QJsonObject{{"items", QJsonArray{item}}}).toJson()};
    }
    hostile.on("/appcast.json", feed);
    hostile.on("/package.tar.gz", c.package);
    const KeyPair key = KeyPair::make();
    RecordingDelegate delegate;
    delegate.feed = hostile.url("/appcast.json");
    SoftwareUpdater::Config config{"1.0.0", QString::fromLatin1(key.publicKey.toBase64()), staging.path(), true,
                                   std::chrono::milliseconds(5000)};
    SoftwareUpdater updater(config, delegate);
    // start() gives back its failure, so a false value means that the updater is running.
    ASSERT_FALSE(updater.start());
    updater.checkForUpdatesInBackground();
    if (c.pastDeadline) {
      // Feed rows need one connection, package rows two: the feed's and then the package's. Moving
      // the clock before the second is open would not exercise the package's deadline.
      const int connections = c.package.head.isEmpty() ? 1 : 2;
      ASSERT_TRUE(testsupport::waitUntil([&] { return hostile.connections() >= connections; }));
      // Both deadlines are the defaults of Config, read from it so that the test follows them if
      // they change.
      clock.advance(c.package.head.isEmpty() ? config.feedDeadline : config.packageDeadline);
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return !delegate.errors.empty(); }, 20000));
    EXPECT_EQ(delegate.errors.front().code, c.code);
    EXPECT_TRUE(delegate.errors.front().description.contains(c.says)) << delegate.errors.front().description.toStdString();
    // The reply's read buffer (256 KiB) bounds what the updater holds past
    // its cap; the server's count also holds what the kernel took meanwhile.
    EXPECT_LT(hostile.sent(), SoftwareUpdater::kMaxFeedBytes + 256 * 1024 + testsupport::HostileHttpServer::mostInFlight());
    EXPECT_EQ(delegate.staged, 0);
    EXPECT_FALSE(SoftwareUpdater::stagedUpdate(staging.path()));
    // Looks into subfolders as well, since a partly written package could remain without counting
    // as a staged update.
    QDirIterator files(staging.path(), QDir::Files, QDirIterator::Subdirectories);
    // gtest evaluates the streamed part only on failure, so next() is called only when there is a
    // file to name.
    EXPECT_FALSE(files.hasNext()) << files.next().toStdString();
    timing::Clock::setCurrent(nullptr);
  }
}

}  // namespace
