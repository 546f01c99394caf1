// SocketService, the app's side of the update connection, against the fake
// service's python-socketio server.
#include "FakeService.h"
#include "LogCapture.h"
#include "SessionTestKit.h"
#include "TestWait.h"

#include "services/socket/SocketService.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <memory>
#include <vector>

using namespace std::chrono_literals;
using app::SocketMessage;
using app::SocketService;
using testsupport::FakeService;
using testsupport::waitUntil;

namespace {

// Sent by the fake service and compared whole with what comes back out of toJson(), so both the
// type and the nested payload have to survive decoding unchanged.
const QJsonObject kFileUpdate{
    {"type", "file"},
    {"payload", QJsonObject{{"teamId", "team_4b81d0e2"}, {"fileId", "file_a1c4e8f0"}, {"name", "Weekly sync"}}}};

class SocketServiceTest : public testsupport::FakeServiceTest {
 protected:
  // The tests below assert that an emitted event reached exactly one client. A socket left over
  // from an earlier test would raise that number, so set-up ends only when a probe event reaches
  // nobody.
  void SetUp() override {
    FakeServiceTest::SetUp();
    pointAt(service());
    // Sockets of earlier tests must be gone from the server.
    ASSERT_TRUE(waitUntil([] { return service().emitSocketEvent("probe", QJsonObject{}) == 0; }));
  }

  static void pointAt(FakeService& server) { sessiontest::initializeConfig(server.apiBaseUrl()); }

  // The callback captures the fixture and appends to `messages`, so the returned socket must not
  // outlive it. The tests keep it in a local variable, which is destroyed before the fixture is.
  std::unique_ptr<SocketService> open(const QString& token) {
    return std::make_unique<SocketService>([this](const SocketMessage& m) { messages.push_back(m); }, token);
  }

  // Failures are read from the captured log, so this text has to match what SocketService writes.
  // The reason follows the prefix, as in the `unauthorized` check below.
  int connectionErrors() const { return log.count("❌ Socket.IO connection error: "); }

  sessiontest::LogCapture log;
  std::vector<SocketMessage> messages;
};

class VirtualTimeSocketTest : public SocketServiceTest {
 protected:
  // Built with the fixture, hence before SetUp() and before a test opens its socket, so reconnect
  // timers land on this clock and wait until a test advances it.
  sessiontest::VirtualTime time;
};

TEST_F(VirtualTimeSocketTest, ConnectsToTheApiHostWithTheTokenAndDecodesUpdates) {
  EXPECT_EQ(SocketService::socketUrl(), service().rootUrl().toString()) << "the API base without /v2";
  auto socket = open("demo-token");
  ASSERT_TRUE(waitUntil([&] { return socket->isConnected(); }));

  // What cannot be routed is dropped and the connection carries on.
  ASSERT_EQ(service().emitSocketEvent("update", "not an object"), 1);
  ASSERT_EQ(service().emitSocketEvent("update", QJsonObject{{"type", 7}, {"payload", 1}}), 1);
  // Of the five events sent here two arrive and two are logged as dropped. This one carries a
  // valid update under another event name, and is passed over without a "Dropped update" line.
  ASSERT_EQ(service().emitSocketEvent("other", kFileUpdate), 1);
  ASSERT_EQ(service().emitSocketEvent("update", QJsonObject{{"type", "usage"}}), 1);
  ASSERT_EQ(service().emitSocketEvent("update", kFileUpdate), 1);
  // The valid update is sent last and events arrive in order, so once it is here the earlier ones
  // have been handled and the log count below is final.
  ASSERT_TRUE(waitUntil([&] { return messages.size() == 2; }));

  EXPECT_EQ(messages[0].type, "usage");
  EXPECT_TRUE(messages[0].payload.isNull()) << "an absent payload is null";
  EXPECT_EQ(messages[1].toJson(), kFileUpdate);
  EXPECT_EQ(log.count("❌ Dropped update"), 2);
  EXPECT_TRUE(socket->isConnected());
  for (const QString& line : log.messages()) EXPECT_FALSE(line.contains("demo-token")) << qPrintable(line);
}

TEST_F(VirtualTimeSocketTest, RefusedTokenIsReportedAndNotRetried) {
  auto socket = open("stolen-token");
  ASSERT_TRUE(waitUntil([&] { return connectionErrors() == 1; }));
  EXPECT_TRUE(log.has("❌ Socket.IO connection error: unauthorized"));
  EXPECT_FALSE(socket->isConnected());
  // With no timer pending, no reconnect has been scheduled after the refusal.
  EXPECT_EQ(time.clock.pendingTimers(), 0);

  // Ten minutes is far beyond the longest reconnect delay of 10 s, so a retry that was waiting
  // would fire here and raise the error count.
  time.clock.advance(10min);
  testsupport::drainEvents();
  EXPECT_EQ(connectionErrors(), 1);
}

// python-socketio disconnects every client on its way down; a service that
// restarts must get its clients back, five attempts at the most.
TEST_F(VirtualTimeSocketTest, ServerSideDisconnectIsFollowedByExactlyFiveReconnectAttempts) {
  // This test stops its server, so it must not use the shared one. Declared before the socket, it
  // also outlives it.
  FakeService own;
  ASSERT_TRUE(own.start());
  pointAt(own);
  auto socket = open("demo-token");
  ASSERT_TRUE(waitUntil([&] { return socket->isConnected(); }));

  own.stop();
  ASSERT_TRUE(waitUntil([&] { return log.has("⚠️ Socket.IO disconnected"); }));
  const auto& records = log.records();
  // The reason is in the record's separate `error` field, which has() does not show. The wait
  // above has already proved that the record exists, so the iterator can be dereferenced.
  const auto disconnect = std::find_if(records.begin(), records.end(), [](const auto& r) {
    return r.message == "⚠️ Socket.IO disconnected";
  });
  EXPECT_EQ(disconnect->error, QString("io server disconnect"));
  EXPECT_FALSE(socket->isConnected());

  std::vector<qint64> delays;
  for (int attempt = 1; attempt <= 5; ++attempt) {
    // An assertion and not an expectation, because nextDue() is dereferenced on the next line and
    // is empty without a pending timer.
    ASSERT_EQ(time.clock.pendingTimers(), 1) << "attempt " << attempt;
    const QDateTime due = *time.clock.nextDue();
    delays.push_back(time.clock.now().msecsTo(due));
    // Moving exactly to the due time fires this attempt alone. The connection then fails in real
    // time against the stopped server, which is why the error is waited for.
    time.clock.advanceTo(due);
    ASSERT_TRUE(waitUntil([&] { return connectionErrors() == attempt; })) << "attempt " << attempt;
  }
  // 5 s growing to 10 s, each spread by half either way, never above 10 s.
  EXPECT_GE(delays[0], 2500);
  EXPECT_LE(delays[0], 7500);
  for (size_t i = 1; i < delays.size(); ++i) {
    // From the second attempt on the base is 10000 ms: half of it off gives 5000, while half of it
    // more would be 15000 and is cut to 10000.
    EXPECT_GE(delays[i], 5000) << "attempt " << i + 1;
    EXPECT_LE(delays[i], 10000) << "attempt " << i + 1;
  }
  EXPECT_EQ(time.clock.pendingTimers(), 0) << "gave up";
  time.clock.advance(10min);
  testsupport::drainEvents();
  EXPECT_EQ(connectionErrors(), 5);
}

TEST_F(VirtualTimeSocketTest, DisposeClosesTheConnectionQuietly) {
  auto socket = open("demo-token");
  ASSERT_TRUE(waitUntil([&] { return socket->isConnected(); }));
  socket->dispose();
  EXPECT_FALSE(socket->isConnected());
  EXPECT_TRUE(log.has("🔌 Socket.IO connection disposed"));
  EXPECT_FALSE(log.has("⚠️ Socket.IO disconnected"));
  // The server may need a moment to notice the close. Until it does, each poll sends a real
  // update, so the empty `messages` below also shows that nothing is delivered after dispose().
  EXPECT_TRUE(waitUntil([] { return service().emitSocketEvent("update", kFileUpdate) == 0; }));
  EXPECT_EQ(time.clock.pendingTimers(), 0);
  testsupport::drainEvents();
  EXPECT_TRUE(messages.empty());
}

// Real time here: the client's own ping time-out runs as well as the server's.
TEST_F(SocketServiceTest, PingsAreAnsweredOverSeveralIntervals) {
  FakeService quick;
  {
    // The server takes its ping times from the environment when it starts, so the overrides need
    // to last only as long as this block.
    const sessiontest::ScopedEnv interval("FAKE_SERVICE_PING_INTERVAL", QStringLiteral("0.3"));
    const sessiontest::ScopedEnv timeout("FAKE_SERVICE_PING_TIMEOUT", QStringLiteral("1.0"));
    ASSERT_TRUE(quick.start());
  }
  pointAt(quick);
  auto socket = open("demo-token");
  ASSERT_TRUE(waitUntil([&] { return socket->isConnected(); }));

  // Five intervals; either side drops the other after 1.3 s of silence (a
  // busy machine can hold either process for some 0.4 s).
  EXPECT_FALSE(waitUntil([&] { return log.has("⚠️ Socket.IO disconnected"); }, 1500));
  // A delivered update proves that the connection still carries data, which the absence of a
  // disconnect message alone would not.
  ASSERT_EQ(quick.emitSocketEvent("update", kFileUpdate), 1);
  ASSERT_TRUE(waitUntil([&] { return messages.size() == 1; }));
  EXPECT_TRUE(socket->isConnected());
}

}  // namespace
