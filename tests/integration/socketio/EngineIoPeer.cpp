/*
 * Plays the server side of a connection with scripted behaviour. Each accepted socket gets an open
 * packet if configured, and its texts go into one shared list; a CONNECT is then acknowledged,
 * rejected or left unanswered. Tests call listen() first, then give url() to the client and use
 * sendToAll() or abortAll() to disturb the live sockets.
 */
#include "EngineIoPeer.h"

#include <QHostAddress>
#include <QWebSocket>

EngineIoPeer::EngineIoPeer() : EngineIoPeer(Behaviour{}) {}

EngineIoPeer::EngineIoPeer(Behaviour behaviour)
    : behaviour_(behaviour), server_(QStringLiteral("engine-io-peer"), QWebSocketServer::NonSecureMode) {
  connect(&server_, &QWebSocketServer::newConnection, this, [this] {
    while (QWebSocket* socket = server_.nextPendingConnection()) {
      ++connections_;
      socket->setParent(this);
      sockets_.push_back(socket);
      connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) {
        received_ << text;
        // 4 is an Engine.IO message and 0 a Socket.IO CONNECT inside it; other texts are recorded
        // but not answered.
        if (!text.startsWith(QLatin1String("40"))) return;
        if (behaviour_.disconnectOnConnect) {
          socket->sendTextMessage(QStringLiteral("41"));
        } else if (behaviour_.ackConnect) {
          socket->sendTextMessage(QStringLiteral(R"(40{"sid":"peer-socket-%1"})").arg(connections_));
        }
      });
      connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        std::erase(sockets_, socket);
        socket->deleteLater();
      });
      if (behaviour_.sendOpen) {
        socket->sendTextMessage(
            QStringLiteral(R"(0{"sid":"peer-%1","upgrades":[],"pingInterval":%2,"pingTimeout":%3,"maxPayload":1000000})")
                .arg(connections_)
                .arg(behaviour_.pingInterval)
                .arg(behaviour_.pingTimeout));
      }
    }
  });
}

EngineIoPeer::~EngineIoPeer() {
  // The sockets die with this object: they must not call back into it then.
  for (QWebSocket* socket : sockets_) socket->disconnect(this);
}

// Port 0 lets the system pick a free port, so url() is useful only after this has succeeded.
bool EngineIoPeer::listen() { return server_.listen(QHostAddress::LocalHost, 0); }

QUrl EngineIoPeer::url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort())); }

int EngineIoPeer::connectionCount() const { return connections_; }

QStringList EngineIoPeer::received() const { return received_; }

void EngineIoPeer::sendToAll(const QString& text) {
  for (QWebSocket* socket : sockets_) socket->sendTextMessage(text);
}

void EngineIoPeer::abortAll() {
  // Iterates over a copy because abort() can emit disconnected at once, and that handler erases
  // the socket from `sockets_`.
  for (QWebSocket* socket : std::vector(sockets_)) socket->abort();
}
