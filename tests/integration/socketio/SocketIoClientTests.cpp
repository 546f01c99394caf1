// The client against the fake service's python-socketio server.
#include "ClientSignals.h"
#include "FakeService.h"
#include "ManualTimerSource.h"
#include "TestOptions.h"
#include "TestWait.h"

#include "protocols/socketio/SocketIoClient.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <vector>

using namespace std::chrono_literals;
using socketio::SocketIoClient;
using testsupport::FakeService;
using testsupport::waitUntil;

namespace {

// Sent by the server and then compared whole with what the client delivers, so nested objects must
// survive the trip through JSON unchanged.
const QJsonObject kUpdate{{"type", "file"},
                          {"payload", QJsonObject{{"teamId", "team_demo"}, {"fileId", "file_a1c4e8f0"}, {"name", "Weekly sync"}}}};

// Sets an environment variable for the processes started while it lives.
class ScopedEnv {
 public:
  // Keeps the pointer, not a copy, so the name must outlive the object; string literals do. The
  // destructor removes the variable and doesn't bring back a value it had before.
  ScopedEnv(const char* name, const QByteArray& value) : name_(name) { qputenv(name, value); }
  ~ScopedEnv() { qunsetenv(name_); }

 private:
  const char* name_;
};

// Pairs the fixture's running service with virtual time in the client. The server keeps real time,
// so after a large advance the two sides no longer agree on how long they have been silent.
class SocketIoClientTest : public testsupport::FakeServiceTest {
 protected:
  // The service notices closed sockets a moment later; earlier tests' must be gone.
  void SetUp() override {
    FakeServiceTest::SetUp();
    // Emitting returns how many connections the event went to, so a probe that reaches none shows
    // the service is empty. Leftover connections would upset the tests that compare these counts.
    ASSERT_TRUE(waitUntil([] { return service().emitSocketEvent("probe", QJsonObject{}) == 0; }));
  }

  // The app's URL: the API base without "/v2".
  std::unique_ptr<SocketIoClient> makeClient(const QString& token, const QUrl& url = service().rootUrl()) {
    return std::make_unique<SocketIoClient>(url, appLikeOptions(timers, token));
  }

  // Counts from the number of events already seen, so it can be called after a reconnection too. A
  // failed ASSERT leaves this helper but not the test that called it.
  void expectUpdateArrives(FakeService& server, const ClientSignals& s) {
    const qsizetype before = s.events.size();
    ASSERT_GE(server.emitSocketEvent("update", kUpdate), 1);
    ASSERT_TRUE(waitUntil([&] { return s.events.size() == before + 1; }));
    EXPECT_EQ(s.events.last().at(0).toString(), "update");
    // The signal's second argument is the array of everything after the event name, so one payload
    // arrives as an array of one.
    EXPECT_EQ(s.events.last().at(1).toJsonArray(), QJsonArray{kUpdate});
  }

  // Fires the pending reconnection delay, noting how long it was.
  void fireReconnectDelay(std::vector<std::chrono::milliseconds>& delays) {
    // Exactly one pending timer means that the client is between attempts. With a watchdog or a
    // time-out also pending, the delay noted here could belong to the wrong timer.
    ASSERT_EQ(timers->pendingCount(), 1);
    delays.push_back(*timers->nextDelay());
    timers->advance(delays.back());
  }

  std::shared_ptr<ManualTimerSource> timers = std::make_shared<ManualTimerSource>();
};

TEST_F(SocketIoClientTest, ConnectsWithTheTokenAndDeliversUpdateEvents) {
  auto client = makeClient("demo-token");
  ClientSignals s(*client);
  // The constructor returns before connecting starts, which gives the test time to attach its
  // signal recorder without missing the first signals.
  EXPECT_EQ(client->state(), SocketIoClient::State::Disconnected) << "auto-connect waits for the event loop";

  ASSERT_TRUE(waitUntil([&] { return s.connected.size() == 1; }));
  EXPECT_TRUE(client->isConnected());
  expectUpdateArrives(service(), s);
  EXPECT_TRUE(s.connectError.isEmpty());
  EXPECT_TRUE(s.disconnected.isEmpty());
}

TEST_F(SocketIoClientTest, EveryClientOpensItsOwnConnection) {
  auto first = makeClient("demo-token");
  auto second = makeClient("demo-token");
  ClientSignals a(*first);
  ClientSignals b(*second);
  ASSERT_TRUE(waitUntil([&] { return a.connected.size() == 1 && b.connected.size() == 1; }));

  EXPECT_EQ(service().emitSocketEvent("update", kUpdate), 2) << "two connections on the server";
  ASSERT_TRUE(waitUntil([&] { return a.events.size() == 1 && b.events.size() == 1; }));

  first->close();
  // Repeats the emit until the server has noticed the close, so the second client may receive
  // several updates; its event count is therefore not compared.
  EXPECT_TRUE(waitUntil([&] { return service().emitSocketEvent("update", kUpdate) == 1; }))
      << "closing one client must leave the other's connection";
  EXPECT_TRUE(second->isConnected());
  EXPECT_EQ(a.events.size(), 1);
}

TEST_F(SocketIoClientTest, RefusedTokenIsNotRetriedAndANewTokenConnects) {
  auto client = makeClient("stolen-token");
  ClientSignals s(*client);
  ASSERT_TRUE(s.waitForConnectErrors(1));
  EXPECT_EQ(s.connectErrors(), QStringList{"unauthorized"});
  // The server's refusal arrives as an object next to the plain text, so a caller can read more
  // than the message.
  EXPECT_EQ(s.connectError.at(0).at(1).toJsonValue(), (QJsonObject{{"message", "unauthorized"}}));
  EXPECT_EQ(client->state(), SocketIoClient::State::Disconnected);
  // A refusal by the server is an answer, not a loss: no delay is started, whereas a refused TCP
  // connection would lead to a retry.
  EXPECT_EQ(timers->pendingCount(), 0);

  timers->advance(10min);
  testsupport::drainEvents();
  EXPECT_TRUE(s.reconnectAttempt.isEmpty());
  EXPECT_EQ(s.connectError.size(), 1);

  client->setAuth({{"token", "demo-token"}});
  // Changing the auth doesn't connect by itself after a refusal; the client stays disconnected
  // until it is opened.
  client->open();
  ASSERT_TRUE(waitUntil([&] { return s.connected.size() == 1; }));
  expectUpdateArrives(service(), s);
}

TEST_F(SocketIoClientTest, CloseEndsTheConnectionForGood) {
  auto client = makeClient("demo-token");
  ClientSignals s(*client);
  ASSERT_TRUE(waitUntil([&] { return s.connected.size() == 1; }));

  client->close();
  EXPECT_EQ(s.disconnectReasons(), QStringList{"io client disconnect"});
  EXPECT_EQ(client->state(), SocketIoClient::State::Disconnected);
  EXPECT_EQ(timers->pendingCount(), 0);
  // The server's count is the proof that the connection is gone on both sides, not just in the
  // client's own state.
  EXPECT_TRUE(waitUntil([&] { return service().emitSocketEvent("update", kUpdate) == 0; }))
      << "the server still holds the connection";

  timers->advance(10min);
  testsupport::drainEvents();
  EXPECT_TRUE(s.reconnectAttempt.isEmpty());
  EXPECT_EQ(s.connected.size(), 1);
  EXPECT_TRUE(s.events.isEmpty());
}

TEST_F(SocketIoClientTest, LostConnectionIsRetriedWithGrowingDelaysUntilTheServerAnswers) {
  auto client = makeClient("demo-token");
  ClientSignals s(*client);
  ASSERT_TRUE(waitUntil([&] { return s.connected.size() == 1; }));

  // The server announced pingInterval 25 s + pingTimeout 20 s; its next
  // real ping is 25 s away, so on virtual time it falls silent.
  timers->advance(45s - 1ms);
  EXPECT_TRUE(s.disconnected.isEmpty());
  timers->advance(1ms);
  EXPECT_EQ(s.disconnectReasons(), QStringList{"ping timeout"});

  // Set while the client still waits for its delay, so the first retry already meets the 503.
  service().scriptFault({.path = "/socket.io/", .status = 503});
  std::vector<std::chrono::milliseconds> delays;
  // Each round runs out one delay and then waits for the attempt to fail, since the next delay is
  // not pending until it has.
  for (int failure = 1; failure <= 2; ++failure) {
    fireReconnectDelay(delays);
    ASSERT_TRUE(s.waitForConnectErrors(failure));
  }
  EXPECT_TRUE(s.connectErrors().first().contains("503")) << qPrintable(s.connectErrors().first());
  service().clearFaults();
  fireReconnectDelay(delays);
  ASSERT_TRUE(waitUntil([&] { return s.connected.size() == 2; }));

  // The first delay is the 5 s base; the second reaches the 10 s maximum and the third stays
  // there. The third attempt is the one that succeeds, so it has a delay and a number but no
  // error.
  EXPECT_EQ(delays, (std::vector{5000ms, 10000ms, 10000ms}));
  EXPECT_EQ(s.attempts(), (QList<int>{1, 2, 3}));
  EXPECT_TRUE(s.reconnectFailed.isEmpty());
  expectUpdateArrives(service(), s);
}

TEST_F(SocketIoClientTest, GivesUpAfterFiveFailedAttempts) {
  // Must come before the client is made, because that client connects by itself as soon as the
  // event loop runs.
  service().scriptFault({.path = "/socket.io/", .status = 503});
  auto client = makeClient("demo-token");
  ClientSignals s(*client);
  ASSERT_TRUE(s.waitForConnectErrors(1)) << "the first try";

  std::vector<std::chrono::milliseconds> delays;
  for (int attempt = 1; attempt <= 5; ++attempt) {
    fireReconnectDelay(delays);
    // The first try has already given one error, so attempt n brings the total to n + 1: six
    // errors for five reconnection attempts.
    ASSERT_TRUE(s.waitForConnectErrors(attempt + 1));
  }
  EXPECT_EQ(delays, (std::vector{5000ms, 10000ms, 10000ms, 10000ms, 10000ms}));
  EXPECT_EQ(s.attempts(), (QList<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(s.reconnectFailed.size(), 1);
  EXPECT_EQ(client->state(), SocketIoClient::State::Disconnected);
  EXPECT_EQ(timers->pendingCount(), 0);

  timers->advance(10min);
  testsupport::drainEvents();
  EXPECT_EQ(s.connectError.size(), 6);
}

// python-socketio disconnects every socket on its way down (a DISCONNECT
// packet): the server ended the session on purpose, so nothing retries.
TEST_F(SocketIoClientTest, ServerShutdownIsAServerDisconnectAndIsNotRetried) {
  // A service of its own, because stopping the shared one would take it away from the other tests.
  FakeService own;
  ASSERT_TRUE(own.start());
  auto client = makeClient("demo-token", own.rootUrl());
  ClientSignals s(*client);
  ASSERT_TRUE(waitUntil([&] { return s.connected.size() == 1; }));

  own.stop();
  ASSERT_TRUE(waitUntil([&] { return s.disconnected.size() == 1; }));
  EXPECT_EQ(s.disconnectReasons(), QStringList{"io server disconnect"});
  EXPECT_EQ(timers->pendingCount(), 0);
  timers->advance(10min);
  testsupport::drainEvents();
  EXPECT_TRUE(s.reconnectAttempt.isEmpty());
}

TEST_F(SocketIoClientTest, PongsKeepTheConnectionToAServerThatPingsOften) {
  FakeService quick;
  {
    // A process takes its environment when it starts, so the variables need to last just until
    // start() returns; after the block, later services are back on the default intervals.
    const ScopedEnv interval("FAKE_SERVICE_PING_INTERVAL", "0.2");
    const ScopedEnv timeout("FAKE_SERVICE_PING_TIMEOUT", "0.2");
    ASSERT_TRUE(quick.start());
  }
  auto client = makeClient("demo-token", quick.rootUrl());
  ClientSignals s(*client);
  ASSERT_TRUE(waitUntil([&] { return s.connected.size() == 1; }));

  // The server drops a client that leaves a ping unanswered for 0.2 s.
  EXPECT_FALSE(waitUntil([&] { return !s.disconnected.isEmpty(); }, 1500))
      << qPrintable(s.disconnectReasons().join(", "));
  // The 1.5 s wait above spans seven ping intervals of 0.2 s. Virtual time stands still here, so
  // the client's own watchdog can't fire and a loss could come only from the server missing a
  // pong.
  expectUpdateArrives(quick, s);
}

}  // namespace
