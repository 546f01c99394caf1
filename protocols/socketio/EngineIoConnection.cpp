#include "protocols/socketio/EngineIoConnection.h"

#include "protocols/socketio/EngineHandshake.h"
#include "protocols/socketio/EnginePacket.h"

#include <algorithm>
#include <limits>

namespace socketio {

namespace {

// QTimer counts in an int of milliseconds; a longer window would wrap.
constexpr std::chrono::milliseconds kLongestWindow{std::numeric_limits<qint32>::max()};

// Ends that say nothing beyond "the connection is gone".
bool isPlainEnd(QWebSocketProtocol::CloseCode code) {
  return code == QWebSocketProtocol::CloseCodeNormal || code == QWebSocketProtocol::CloseCodeGoingAway ||
         code == QWebSocketProtocol::CloseCodeMissingStatusCode ||
         code == QWebSocketProtocol::CloseCodeAbnormalDisconnection;
}

}  // namespace

EngineIoConnection::EngineIoConnection(std::shared_ptr<TimerSource> timers, qint64 maxMessageSize, QObject* parent)
    : QObject(parent), timers_(std::move(timers)) {
  // Above it the socket closes itself with "too much data". The frame cap
  // matters as much: without it one long frame is read whole before the
  // message it starts is measured.
  const auto cap = quint64(std::max<qint64>(maxMessageSize, 1));
  socket_.setMaxAllowedIncomingMessageSize(cap);
  socket_.setMaxAllowedIncomingFrameSize(cap);
  connect(&socket_, &QWebSocket::textMessageReceived, this, &EngineIoConnection::onText);
  // Binary frames carry attachments, which this client does not take.
  connect(&socket_, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
          [this](QAbstractSocket::SocketError error) {
            // A peer that hangs up is a close, not a fault of the transport.
            if (error == QAbstractSocket::RemoteHostClosedError) return fail(QStringLiteral("transport close"));
            fail(QStringLiteral("transport error"), socket_.errorString());
          });
  // Queued: on a failed attempt the socket says disconnected before it says
  // why ("Connection refused"), and the error is the one worth reporting.
  connect(
      &socket_, &QWebSocket::disconnected, this,
      [this] {
        const QWebSocketProtocol::CloseCode code = socket_.closeCode();
        if (code == QWebSocketProtocol::CloseCodeTooMuchData) {
          return fail(QStringLiteral("transport error"), QStringLiteral("message too large"));
        }
        if (isPlainEnd(code)) return fail(QStringLiteral("transport close"));
        // A broken frame from the peer, or a close it gave a reason for.
        const QString reason = socket_.closeReason();
        fail(QStringLiteral("transport error"), reason.isEmpty()
                                                    ? QStringLiteral("close code %1").arg(int(code))
                                                    : QStringLiteral("close code %1: %2").arg(int(code)).arg(reason));
      },
      Qt::QueuedConnection);
}

EngineIoConnection::~EngineIoConnection() {
  timers_->cancel(watchdog_);
  socket_.disconnect(this);
}

QUrl EngineIoConnection::endpoint(const QUrl& baseUrl) {
  const QString scheme = baseUrl.scheme().toLower();
  QUrl url;
  if (scheme == QLatin1String("http") || scheme == QLatin1String("ws")) {
    url.setScheme(QStringLiteral("ws"));
  } else if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) {
    url.setScheme(QStringLiteral("wss"));
  } else {
    return {};
  }
  if (baseUrl.host().isEmpty()) return {};
  url.setHost(baseUrl.host());
  url.setPort(baseUrl.port());
  url.setPath(QStringLiteral("/socket.io/"));
  url.setQuery(QStringLiteral("EIO=4&transport=websocket"));
  return url;
}

void EngineIoConnection::open(const QUrl& endpoint) { socket_.open(endpoint); }

void EngineIoConnection::sendMessage(const QString& payload) {
  if (finished_) return;
  socket_.sendTextMessage(EnginePacket{EnginePacket::Type::Message, payload}.encode());
}

void EngineIoConnection::close() {
  if (finished_) return;
  finished_ = true;
  timers_->cancel(watchdog_);
  watchdog_ = 0;
  socket_.flush();
  socket_.close();
}

void EngineIoConnection::onText(const QString& text) {
  if (finished_) return;
  const auto packet = EnginePacket::decode(text);
  if (!packet) return fail(QStringLiteral("parse error"), QStringLiteral("malformed Engine.IO packet"));

  if (!opened_) {
    const auto handshake =
        packet->type == EnginePacket::Type::Open ? EngineHandshake::parse(packet->data) : std::nullopt;
    if (!handshake) return fail(QStringLiteral("parse error"), QStringLiteral("no valid Engine.IO open packet"));
    opened_ = true;
    pingWindow_ = std::min(handshake->pingInterval + handshake->pingTimeout, kLongestWindow);
    armPingWatchdog();
    emit opened();
    return;
  }

  switch (packet->type) {
    case EnginePacket::Type::Ping:
      socket_.sendTextMessage(EnginePacket{EnginePacket::Type::Pong, packet->data}.encode());
      armPingWatchdog();
      break;
    case EnginePacket::Type::Message:
      emit messageReceived(packet->data);
      break;
    case EnginePacket::Type::Close:
      fail(QStringLiteral("transport close"));
      break;
    case EnginePacket::Type::Open:
    case EnginePacket::Type::Pong:
    case EnginePacket::Type::Upgrade:
    case EnginePacket::Type::Noop:
      break;
  }
}

// A v4 server pings every pingInterval and allows pingTimeout for the answer;
// a server silent for longer is gone even if the socket still looks open.
void EngineIoConnection::armPingWatchdog() {
  timers_->cancel(watchdog_);
  watchdog_ = timers_->startSingleShot(pingWindow_, [this] {
    watchdog_ = 0;
    fail(QStringLiteral("ping timeout"));
  });
}

void EngineIoConnection::fail(const QString& reason, const QString& detail) {
  if (finished_) return;
  finished_ = true;
  timers_->cancel(watchdog_);
  watchdog_ = 0;
  socket_.abort();
  emit closed(reason, detail);
}

}  // namespace socketio
