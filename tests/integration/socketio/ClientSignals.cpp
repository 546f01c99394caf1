/*
 * Records the signals of one SocketIoClient through spies and turns the recorded arguments into
 * plain lists that a test can compare.
 */
#include "ClientSignals.h"

#include "TestWait.h"

using socketio::SocketIoClient;

namespace {

QStringList firstArguments(const QSignalSpy& spy) {
  QStringList out;
  for (const auto& call : spy) out << call.at(0).toString();
  return out;
}

}  // namespace

// Spies see only what is emitted after they are attached, so construct this before opening the
// client.
ClientSignals::ClientSignals(SocketIoClient& client)
    : connected(&client, &SocketIoClient::connected),
      disconnected(&client, &SocketIoClient::disconnected),
      connectError(&client, &SocketIoClient::connectError),
      error(&client, &SocketIoClient::error),
      reconnectAttempt(&client, &SocketIoClient::reconnectAttempt),
      reconnectFailed(&client, &SocketIoClient::reconnectFailed),
      events(&client, &SocketIoClient::eventReceived) {}

QStringList ClientSignals::disconnectReasons() const { return firstArguments(disconnected); }

QStringList ClientSignals::connectErrors() const { return firstArguments(connectError); }

QList<int> ClientSignals::attempts() const {
  QList<int> out;
  for (const auto& call : reconnectAttempt) out << call.at(0).toInt();
  return out;
}

// Uses `>=`, so it returns true at once when the errors have already come, even if there are more
// than n.
bool ClientSignals::waitForConnectErrors(int n, int timeoutMs) const {
  return testsupport::waitUntil([&] { return connectError.size() >= n; }, timeoutMs);
}
