// The client against a local Engine.IO peer and a silent TCP server, for
// losses and silences the real service cannot be made to produce.
#include "ClientSignals.h"
#include "EngineIoPeer.h"
#include "ManualTimerSource.h"
#include "TestOptions.h"
#include "TestWait.h"

#include "protocols/socketio/SocketIoClient.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>

#include <functional>
#include <limits>
#include <vector>

using namespace std::chrono_literals;
using socketio::SocketIoClient;
using testsupport::waitUntil;
using State = SocketIoClient::State;

namespace {

// Gives each test a client on virtual time: sockets run on the real event loop, while time-outs
// and delays move when a test advances the timers. A test therefore waits for network progress
// first and advances the clock afterwards.
class SocketIoClientFaultTest : public ::testing::Test {
 protected:
  // The client gets whatever source the fixture holds at the time of the call, so a loop that
  // wants a new clock must replace it before connecting.
  std::unique_ptr<SocketIoClient> connectTo(const QUrl& url, const QString& token = "demo-token") {
    return std::make_unique<SocketIoClient>(url, appLikeOptions(timers, token));
  }

  // Shared with the client through its options. Tests with several cases put a new source here for
  // each one, so pending timers and elapsed time don't carry over.
  std::shared_ptr<ManualTimerSource> timers = std::make_shared<ManualTimerSource>();
};

TEST_F(SocketIoClientFaultTest, AttemptTimesOutAfterTwentySecondsWithoutAnAnswer) {
  QTcpServer silent;  // accepts and never reads
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  // Each peer stops one step further into the handshake than the one before: this one completes
  // the web socket but holds back the open packet, the next sends that and leaves CONNECT
  // unanswered.
  EngineIoPeer noOpen({.sendOpen = false});
  EngineIoPeer noAck({.ackConnect = false});
  ASSERT_TRUE(noOpen.listen());
  ASSERT_TRUE(noAck.listen());

  struct Case {
    const char* name;
    QUrl url;
    // Must hold before the clock moves. Otherwise the time-out could strike at an earlier stage
    // than the case is named for, and the three cases would test the same thing.
    std::function<bool()> reached;  // the server got as far as it ever will
  };
  const std::vector<Case> cases = {
      {"TCP accepted, no web socket handshake", QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())),
       [&] { return silent.hasPendingConnections(); }},
      {"web socket open, no Engine.IO open packet", noOpen.url(), [&] { return noOpen.connectionCount() == 1; }},
      {"Engine.IO open, CONNECT never acknowledged", noAck.url(),
       [&] { return noAck.received().contains(R"(40{"token":"demo-token"})"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    timers = std::make_shared<ManualTimerSource>();
    auto client = connectTo(c.url);
    ClientSignals s(*client);
    ASSERT_TRUE(waitUntil(c.reached));
    // Lets the client handle what the server has already sent, so the attempt is really stuck at
    // this stage when time starts to move.
    testsupport::drainEvents();

    // Stops at 19,999 ms, one short of the 20,000 ms limit, and the next advance adds the last
    // one. The pair pins the limit to the exact millisecond and shows that progress within the
    // handshake doesn't extend it.
    timers->advance(20s - 1ms);
    testsupport::drainEvents();
    EXPECT_TRUE(s.connectError.isEmpty());
    EXPECT_EQ(client->state(), State::Connecting);

    timers->advance(1ms);
    EXPECT_EQ(s.connectErrors(), QStringList{"timeout"});
    EXPECT_EQ(client->state(), State::WaitingToReconnect);
    // The one timer left is the reconnection delay, so the attempt's own time-out is no longer
    // pending. With the random draw fixed at 0.5 the first delay is exactly 5000 ms.
    EXPECT_EQ(timers->pendingCount(), 1);
    EXPECT_EQ(timers->nextDelay(), 5000ms);
  }
}

TEST_F(SocketIoClientFaultTest, FailedAttemptReportsTheSocketsOwnError) {
  quint16 closedPort = 0;
  {
    // Listening lets the system pick a free port, and leaving the block closes it again. The
    // number then belongs to a port that refuses connections at once instead of staying silent.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    closedPort = probe.serverPort();
  }
  auto client = connectTo(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort)));
  ClientSignals s(*client);
  ASSERT_TRUE(s.waitForConnectErrors(1));
  testsupport::drainEvents();
  // No virtual time has passed, so the failure comes from the socket and its text is passed on,
  // not replaced by "timeout".
  EXPECT_EQ(s.connectErrors(), QStringList{"Connection refused"});
  EXPECT_EQ(client->state(), State::WaitingToReconnect);
}

TEST_F(SocketIoClientFaultTest, ServerDisconnectBeforeTheConnectAnswerIsRetriedWhenServerEndsAre) {
  for (const bool retryServerEnds : {true, false}) {
    SCOPED_TRACE(retryServerEnds ? "server ends retried" : "server ends final");
    timers = std::make_shared<ManualTimerSource>();
    EngineIoPeer peer({.disconnectOnConnect = true});
    ASSERT_TRUE(peer.listen());
    auto options = appLikeOptions(timers, "demo-token");
    // The one setting that differs between the two runs; it decides whether a disconnect sent by
    // the server ends in a new attempt or in a final state.
    options.reconnectAfterServerDisconnect = retryServerEnds;
    SocketIoClient client(peer.url(), options);
    ClientSignals s(client);
    ASSERT_TRUE(s.waitForConnectErrors(1));
    // The loss comes before the client counts as connected, so it is reported as a failed attempt
    // with the reason a disconnect would have carried.
    EXPECT_EQ(s.connectErrors(), QStringList{"io server disconnect"});
    EXPECT_TRUE(s.disconnected.isEmpty()) << "it never was connected";

    if (retryServerEnds) {
      EXPECT_EQ(client.state(), State::WaitingToReconnect);
      ASSERT_EQ(timers->nextDelay(), 5000ms);
      timers->advance(5000ms);
      ASSERT_TRUE(s.waitForConnectErrors(2));
      EXPECT_EQ(peer.connectionCount(), 2);
      // Two connections but one numbered attempt: the first try isn't counted as a reconnection,
      // and numbering starts at 1 with the first retry.
      EXPECT_EQ(s.attempts(), QList<int>{1});
    } else {
      EXPECT_EQ(client.state(), State::Disconnected);
      EXPECT_EQ(timers->pendingCount(), 0);
    }
  }
}

TEST_F(SocketIoClientFaultTest, PingWindowBeyondTheTimerRangeIsClampedNotWrapped) {
  // Interval and time-out are added to get the watchdog's window: 2147483647 + 2147483647 =
  // 4294967294 ms, which would be -2 in a 32-bit int. The window is expected to stop at 2147483647
  // instead.
  constexpr qint64 kLongest = std::numeric_limits<qint32>::max();
  EngineIoPeer peer({.pingInterval = kLongest, .pingTimeout = kLongest});
  ASSERT_TRUE(peer.listen());
  auto client = connectTo(peer.url());
  ClientSignals s(*client);
  ASSERT_TRUE(waitUntil([&] { return s.connected.size() == 1; }));

  ASSERT_EQ(timers->pendingCount(), 1) << "the ping watchdog";
  EXPECT_EQ(timers->nextDelay(), std::chrono::milliseconds(kLongest));
  // The clamped window still works as a watchdog: reaching its end with no ping from the peer
  // counts as a loss.
  timers->advance(std::chrono::milliseconds(kLongest));
  EXPECT_EQ(s.disconnectReasons(), QStringList{"ping timeout"});
}

TEST_F(SocketIoClientFaultTest, MessageAboveTheSizeCapClosesTheConnection) {
  constexpr qint64 kCap = 4096;
  // An "update" event of exactly `bytes` bytes on the wire.
  const auto eventOfSize = [](qint64 bytes) {
    // Head and tail take 13 and 2 characters, so a size of 4096 leaves 4081 for the filler. All of
    // it is ASCII, which makes the character count equal the byte count on the wire.
    const QString head = QStringLiteral(R"(42["update",")");
    const QString tail = QStringLiteral(R"("])");
    return head + QString(bytes - head.size() - tail.size(), QLatin1Char('x')) + tail;
  };
  EngineIoPeer peer;
  ASSERT_TRUE(peer.listen());
  auto options = appLikeOptions(timers, "demo-token");
  options.maxMessageSize = kCap;
  SocketIoClient client(peer.url(), options);
  ClientSignals s(client);
  ASSERT_TRUE(waitUntil([&] { return s.connected.size() == 1; }));

  // Sent first because the cap is inclusive: 4096 bytes must arrive and leave the connection open,
  // while 4097 in the next message end it.
  peer.sendToAll(eventOfSize(kCap));
  ASSERT_TRUE(waitUntil([&] { return s.events.size() == 1; })) << "a message at the cap arrives";

  peer.sendToAll(eventOfSize(kCap + 1));
  ASSERT_TRUE(waitUntil([&] { return s.disconnected.size() == 1; }));
  EXPECT_EQ(s.disconnectReasons(), QStringList{"transport error"});
  // The disconnect reason is the general one, and the separate error signal tells what went wrong.
  // The event count below stays at 1, so the oversized message isn't delivered.
  ASSERT_EQ(s.error.size(), 1);
  EXPECT_EQ(s.error.at(0).at(0).toString(), "message too large");
  EXPECT_EQ(s.events.size(), 1);
  EXPECT_EQ(client.state(), State::WaitingToReconnect);
}

TEST_F(SocketIoClientFaultTest, LossesOfAnOpenConnection) {
  struct Case {
    const char* name;
    std::function<void(EngineIoPeer&)> lose;
    QString reason;
    // True for the cases where the peer broke the protocol. Plain closes and a server disconnect
    // give a reason but no error.
    bool reportsError;
    // False when the server ended the session itself with packet "41"; the client then has to stay
    // disconnected with no timer left.
    bool retries;
  };
  const std::vector<Case> cases = {
      {"peer drops the TCP connection", [](EngineIoPeer& p) { p.abortAll(); }, "transport close", false, true},
      {"Engine.IO close packet", [](EngineIoPeer& p) { p.sendToAll("1"); }, "transport close", false, true},
      {"unknown Engine.IO packet", [](EngineIoPeer& p) { p.sendToAll("9"); }, "parse error", true, true},
      {"event that is not an array", [](EngineIoPeer& p) { p.sendToAll(R"(42{"type":"file"})"); }, "parse error", true,
       true},
      {"server disconnects the socket", [](EngineIoPeer& p) { p.sendToAll("41"); }, "io server disconnect", false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    timers = std::make_shared<ManualTimerSource>();
    EngineIoPeer peer;
    ASSERT_TRUE(peer.listen());
    auto client = connectTo(peer.url());
    ClientSignals s(*client);
    ASSERT_TRUE(waitUntil([&] { return s.connected.size() == 1; }));

    c.lose(peer);
    ASSERT_TRUE(waitUntil([&] { return s.disconnected.size() == 1; }));
    EXPECT_EQ(s.disconnectReasons(), QStringList{c.reason});
    EXPECT_EQ(s.error.size(), c.reportsError ? 1 : 0);

    if (c.retries) {
      ASSERT_EQ(timers->nextDelay(), 5000ms);
      timers->advance(5000ms);
      // A second connected signal shows that the same client object recovers, even after a parse
      // error, with no call to open().
      ASSERT_TRUE(waitUntil([&] { return s.connected.size() == 2; }));
      EXPECT_EQ(s.attempts(), QList<int>{1});
      EXPECT_EQ(peer.connectionCount(), 2);
    } else {
      EXPECT_EQ(client->state(), State::Disconnected);
      EXPECT_EQ(timers->pendingCount(), 0);
      // Ten virtual minutes are far beyond the 10 s maximum delay, so a retry that had been
      // scheduled would have shown up by now.
      timers->advance(10min);
      testsupport::drainEvents();
      EXPECT_TRUE(s.reconnectAttempt.isEmpty());
      EXPECT_EQ(peer.connectionCount(), 1);
    }
  }
}

TEST_F(SocketIoClientFaultTest, AnswersPingsAndCountsSilenceAsLossThenReconnectsWithTheNewAuth) {
  EngineIoPeer peer;
  ASSERT_TRUE(peer.listen());
  auto client = connectTo(peer.url(), "old-token");
  ClientSignals s(*client);
  ASSERT_TRUE(waitUntil([&] { return s.connected.size() == 1; }));

  // The ping is sent at 44.999 s, which moves the end of the window to 89.999 s. The second
  // advance reaches 89.998 s and the last millisecond ends it.
  timers->advance(45s - 1ms);
  peer.sendToAll("2");
  // The pong proves that the client has handled the ping. Advancing before that would run out the
  // old window and report a loss that isn't one.
  ASSERT_TRUE(waitUntil([&] { return peer.received().contains("3"); })) << "no pong";
  timers->advance(45s - 1ms);
  EXPECT_TRUE(s.disconnected.isEmpty()) << "a ping restarts the 45 s window";
  timers->advance(1ms);
  EXPECT_EQ(s.disconnectReasons(), QStringList{"ping timeout"});

  // Set while the client waits to reconnect: the next attempt must read the auth when it connects,
  // not reuse what the first CONNECT carried.
  client->setAuth({{"token", "fresh-token"}});
  ASSERT_EQ(timers->nextDelay(), 5000ms);
  timers->advance(5000ms);
  ASSERT_TRUE(waitUntil([&] { return s.connected.size() == 2; }));
  // The filter keeps the CONNECT packets among all that the peer received, so pongs don't disturb
  // the comparison.
  EXPECT_EQ(peer.received().filter("40{").join(" "), R"(40{"token":"old-token"} 40{"token":"fresh-token"})");
}

TEST_F(SocketIoClientFaultTest, CloseSaysGoodbyeAndCancelsAPendingReconnection) {
  EngineIoPeer peer;
  ASSERT_TRUE(peer.listen());
  auto client = connectTo(peer.url());
  ClientSignals s(*client);
  ASSERT_TRUE(waitUntil([&] { return s.connected.size() == 1; }));

  client->close();
  // Checked without waiting, since close() reports the disconnect before it returns. The packet
  // needs the event loop to reach the peer, hence the wait below.
  EXPECT_EQ(s.disconnectReasons(), QStringList{"io client disconnect"});
  EXPECT_TRUE(waitUntil([&] { return peer.received().contains("41"); })) << "no DISCONNECT packet";

  // A closed client can be opened again, which the second half needs to get a live connection to
  // lose.
  client->open();
  ASSERT_TRUE(waitUntil([&] { return s.connected.size() == 2; }));
  peer.abortAll();
  ASSERT_TRUE(waitUntil([&] { return s.disconnected.size() == 2; }));
  ASSERT_EQ(client->state(), State::WaitingToReconnect);

  // Closes during the reconnection delay, when there is no socket to end: what has to go is the
  // pending timer.
  client->close();
  EXPECT_EQ(client->state(), State::Disconnected);
  EXPECT_EQ(timers->pendingCount(), 0);
  timers->advance(10min);
  testsupport::drainEvents();
  EXPECT_TRUE(s.reconnectAttempt.isEmpty());
  EXPECT_EQ(s.disconnected.size(), 2) << "no second disconnect for a client that was not connected";
  EXPECT_EQ(peer.connectionCount(), 2);
}

}  // namespace
