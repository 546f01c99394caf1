#pragma once

#include "protocols/socketio/SocketIoClient.h"

#include <QSignalSpy>
#include <QStringList>

// Everything a SocketIoClient signals, recorded for assertions.
struct ClientSignals {
  explicit ClientSignals(socketio::SocketIoClient& client);

  QStringList disconnectReasons() const;
  QStringList connectErrors() const;
  QList<int> attempts() const;
  // Waits (real time) for the nth connectError, counting from 1.
  bool waitForConnectErrors(int n, int timeoutMs = 5000) const;

  QSignalSpy connected;
  QSignalSpy disconnected;
  QSignalSpy connectError;
  QSignalSpy error;
  QSignalSpy reconnectAttempt;
  QSignalSpy reconnectFailed;
  QSignalSpy events;
};
