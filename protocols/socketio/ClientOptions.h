#pragma once

#include "protocols/socketio/TimerSource.h"

#include <QJsonObject>

#include <chrono>
#include <functional>
#include <limits>
#include <memory>

namespace socketio {

// Uniform random numbers in [0, 1), for the reconnection jitter.
using RandomSource = std::function<double()>;

// How a SocketIoClient connects. Build it with OptionBuilder or fill it in.
// The transport is always the web socket; every client owns its own
// connection (nothing is shared between clients, so each is "force new").
struct ClientOptions {
  QJsonObject auth;  // the CONNECT payload; none is sent when empty
  bool reconnection = true;
  // Also retry after the server ended a live session (a DISCONNECT packet),
  // as a server does to every client when it shuts down or restarts. A
  // refused CONNECT is never retried.
  bool reconnectAfterServerDisconnect = false;
  int reconnectionAttempts = std::numeric_limits<int>::max();
  std::chrono::milliseconds reconnectionDelay{1000};
  std::chrono::milliseconds reconnectionDelayMax{5000};
  double randomizationFactor = 0.5;
  // From the start of an attempt to the server's CONNECT acknowledgement.
  std::chrono::milliseconds timeout{20000};
  bool autoConnect = true;  // open on the next turn of the event loop
  // An incoming message above this many bytes closes the connection (a
  // transport error), so a faulty server cannot fill the memory.
  qint64 maxMessageSize = 16 * 1024 * 1024;
  std::shared_ptr<TimerSource> timers;  // none: Qt timers
  RandomSource random;                  // none: QRandomGenerator
};

}  // namespace socketio
