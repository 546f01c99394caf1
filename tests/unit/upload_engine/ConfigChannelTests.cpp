/*
 * Calls the upload configuration channel from the app's end of a messenger and checks both the
 * reply and what it did to the engine behind it. The handler sits on the runner's end and works on
 * the same client, manager and storage that the tests inspect directly. Console output is diverted
 * into a list, so a test can prove what was printed and what was not. Replies can come before
 * their effects, so the tests poll for stored states and finished parts.
 */
#include "ChannelCall.h"
#include "UploadEngineFixture.h"

#include "engine/BinaryMessenger.h"
#include "engine/MethodChannel.h"
#include "runner/channels/NativeUploadConfigChannel.h"
#include "runner/support/RunnerLog.h"

namespace {

using engine::MethodResponse;
using namespace uploadtest;

// Global because captureLine is a plain function with no fixture to write to; SetUp empties it for
// each test.
QStringList lines;
void captureLine(const QString& line) { lines << line; }

class ConfigChannelTest : public UploadEngineTest {
 public:
  engine::BinaryMessenger messenger;
  std::unique_ptr<runner::NativeUploadConfigChannel> handler;

  void SetUp() override {
    // Comes first, because the next line dereferences the manager and the storage.
    UploadEngineTest::SetUp();
    handler = std::make_unique<runner::NativeUploadConfigChannel>(messenger.runner(), client, *manager, *storage);
    lines.clear();
    runner::setConsoleSink(captureLine);
  }
  void TearDown() override {
    runner::setConsoleSink(nullptr);
    // The handler was built on the base fixture's objects, so it goes before the base takes them
    // down.
    handler.reset();
    UploadEngineTest::TearDown();
  }

  MethodResponse call(const QString& method, const QVariant& arguments = {}) {
    const std::optional<MethodResponse> response =
        testsupport::callChannel(messenger.app(), QStringLiteral("io.vantrel.app.native_upload_config"), method, arguments, 10000);
    EXPECT_TRUE(response) << method.toStdString();
    // A missing response is recorded as a failure and replaced by an empty one, so the caller can
    // go on comparing without reading an empty optional.
    return response.value_or(MethodResponse{});
  }
};

TEST_F(ConfigChannelTest, ConfigurationIsTakenOnlyWhole_AndTheTokenNeverReachesTheConsole) {
  struct Case {
    const char* method;
    QVariant arguments;
    const char* message;
  };
  // Covers a missing key, a token of the wrong type and an argument that is no map. The first two
  // carry a usable base URL, so the checks after the loop show that half a configuration changes
  // nothing.
  const Case refused[] = {
      {"configureNativeApiClient", QVariantMap{{"baseUrl", "http://127.0.0.1:1/v2"}},
       "baseUrl and authToken are required"},
      {"configureNativeApiClient", QVariantMap{{"baseUrl", "http://127.0.0.1:1/v2"}, {"authToken", 42}},
       "baseUrl and authToken are required"},
      {"configureNativeApiClient", QVariant(QStringLiteral("secret-in-a-bare-text")),
       "baseUrl and authToken are required"},
      {"updateNativeAuthToken", QVariantMap{}, "authToken is required"},
      {"updateNativeAuthToken", QVariant(QStringLiteral("bare")), "authToken is required"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.method);
    const MethodResponse r = call(c.method, c.arguments);
    EXPECT_EQ(r.code, "INVALID_ARGUMENTS");
    EXPECT_EQ(r.message, QString(c.message));
    EXPECT_FALSE(r.details.isValid());
  }
  // The configuration from before stands.
  EXPECT_EQ(client.baseUrl(), service().apiBaseUrl());
  EXPECT_EQ(client.authToken(), "demo-token");

  EXPECT_EQ(call("configureNativeApiClient",
                 QVariantMap{{"baseUrl", "http://127.0.0.1:9/v2"}, {"authToken", "tok-one-4c1f"}})
                .value,
            true);
  // Replaces the token alone; the base URL set just before must still be there.
  EXPECT_EQ(call("updateNativeAuthToken", QVariantMap{{"authToken", "tok-two-9e2a"}}).value, true);
  EXPECT_EQ(client.baseUrl(), "http://127.0.0.1:9/v2");
  EXPECT_EQ(client.authToken(), "tok-two-9e2a");
  EXPECT_EQ(call("isNativeApiConfigured").value, true);
  // The list is searched for whole lines, so a line with anything added, such as the token, would
  // not match.
  EXPECT_TRUE(lines.contains("⚙️ Native API client configured with base URL: http://127.0.0.1:9/v2"));
  EXPECT_TRUE(lines.contains("⚙️ Native API auth token updated"));

  EXPECT_EQ(call("clearNativeApiConfig").value, true);
  EXPECT_EQ(call("isNativeApiConfigured").value, false);
  EXPECT_EQ(call("getCurrentUploadProgress").value, 0.0);
  // A token alone does not make a configuration.
  EXPECT_EQ(call("updateNativeAuthToken", QVariantMap{{"authToken", "tok-three"}}).value, true);
  EXPECT_EQ(call("isNativeApiConfigured").value, false);

  // The three new tokens share the prefix tok-, so one search covers them, and the lines from the
  // refused calls are included.
  for (const QString& line : lines) {
    EXPECT_FALSE(line.contains("tok-") || line.contains("secret-in")) << line.toStdString();
  }
  // A method the handler does not know gets a reply of its own kind, distinct from
  // INVALID_ARGUMENTS.
  EXPECT_TRUE(call("enableNativeBackgroundUpload", true).isNotImplemented());
}

TEST_F(ConfigChannelTest, ListsUnfinishedSessionsInTheirWireForm_AndAbortsOnlyTheCurrentOne) {
  EXPECT_EQ(call("getIncompleteUploadSessions").value.toList(), QVariantList{});

  const runner::MacNativeUploadSession earlier = startSession(QStringLiteral("Earlier.mp4"));
  // Saved straight to the storage under a new id, so a finished record lies beside the two open
  // ones without an upload being run.
  runner::MacNativeUploadSession done = earlier;
  done.id = QStringLiteral("DONE-0001");
  done.state = runner::MacUploadSessionState::completed;
  storage->saveSession(done);
  // Started last, which makes it the current session that the abort below applies to.
  const runner::MacNativeUploadSession current = startSession(QStringLiteral("Current.mp4"));
  storage->waitForPendingWrites();

  const QVariantList items = call("getIncompleteUploadSessions").value.toList();
  ASSERT_EQ(items.size(), 2) << "a completed session is never listed";
  QVariantMap first;
  // Picked by id, so the test does not depend on the order of the list.
  for (const QVariant& item : items) {
    if (item.toMap()["id"] == earlier.id) first = item.toMap();
  }
  ASSERT_FALSE(first.isEmpty());
  // The ten keys are the ones checked here, id included; a key added to the reply must be added to
  // this test.
  EXPECT_EQ(first.keys().size(), 10);
  EXPECT_EQ(first["fileId"], earlier.fileId);
  EXPECT_EQ(first["fileName"], "Earlier.mp4");
  EXPECT_EQ(first["state"], "active");
  // The app gets the number of uploaded parts, not the list that the record holds.
  EXPECT_EQ(first["uploadedParts"].toLongLong(), 0);
  // Unset values go out as 0 and as empty text, whereas the record's own JSON leaves those keys
  // out.
  EXPECT_EQ(first["totalPartsExpected"].toLongLong(), 0);
  EXPECT_EQ(first["errorCount"].toLongLong(), 0);
  EXPECT_EQ(first["lastError"], "");
  // Whole seconds in UTC: 10:00:05Z matches, 10:00:05.750Z does not.
  const QRegularExpression internetTime("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$");
  EXPECT_TRUE(internetTime.match(first["createdAt"].toString()).hasMatch()) << first["createdAt"].toString().toStdString();
  EXPECT_TRUE(internetTime.match(first["lastModifiedAt"].toString()).hasMatch());

  EXPECT_EQ(call("abortCurrentUpload").value, true);
  // The reply does not wait for the stored record to change, so the state is polled.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    const auto s = storedSession(current.id);
    return s && s->state == runner::MacUploadSessionState::aborted;
  }));
  EXPECT_EQ(storedSession(earlier.id)->state, runner::MacUploadSessionState::active) << "an earlier recording goes on";
  EXPECT_EQ(call("resumeIncompleteUploads").value, true);
}

}  // namespace

namespace {

TEST_F(ConfigChannelTest, ANewTokenFromTheAppSendsThePartsWaitingForOneAtOnce) {
  timing::VirtualClock clock;  // never moved: the part must go without its back-off running out
  timing::Clock::setCurrent(&clock);
  // A failed ASSERT returns from the test at once, and the destructor still runs then. Being
  // declared after the clock, it is destroyed first and clears the global pointer while the clock
  // exists.
  struct Restore {
    ~Restore() { timing::Clock::setCurrent(nullptr); }
  } restore;
  const runner::MacNativeUploadSession session = startSession();
  client.updateAuthToken("stale-token");
  // The part is accepted although the token is stale; the refusal shows up only later, in the
  // session's failed parts.
  ASSERT_EQ(sendPart(session.id, 1, partBytes(1, 2000)), std::nullopt);
  ASSERT_TRUE(testsupport::waitUntil([&] {
    const auto s = manager->getSession(session.id);
    return s && !s->failedParts.isEmpty() && s->failedParts[0].lastError == "Authentication token expired";
  }));
  EXPECT_EQ(manager->getSession(session.id)->failedParts[0].retryCount, 0) << "a stale token is no attempt";

  // The token the fixture's service accepts, sent through the channel as the app would. The stale
  // one was set on the client directly.
  EXPECT_TRUE(call("updateNativeAuthToken", QVariantMap{{"authToken", "demo-token"}}).isSuccess());
  ASSERT_TRUE(testsupport::waitUntil([&] { return manager->getSession(session.id)->uploadedParts.size() == 1; }));
  EXPECT_EQ(serviceUpload(session.fileId).value("parts").toArray().size(), 1);
}

}  // namespace
