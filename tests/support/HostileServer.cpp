/*
 * Listens on a loopback port and plays the current script to each request. Bytes gather per
 * connection in onData, which cuts whole requests out of them, records each and hands over to
 * answer; feed then keeps further pieces flowing as the client reads. Socket signals drive all of
 * this, so the event loop must run, and serve has to come before the request it is meant for.
 */
#include "HostileServer.h"

#include "TestWait.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace testsupport {

namespace {

// What the server queues ahead of the client, for an endless answer.
constexpr qint64 kAhead = 256 * 1024;
// A request larger than this is a test's mistake.
constexpr qsizetype kMaxRequest = 16 * 1024 * 1024;

}  // namespace

// Shared by the socket's signal handlers, so it can outlive the socket; the pointer turns null
// when the socket is destroyed and is checked before use.
struct HostileServer::Connection {
  QTcpSocket* socket = nullptr;
  QByteArray in;
  qint64 pieces = 0;
  bool feeding = false;
};

HostileServer::HostileServer() : server_(std::make_unique<QTcpServer>()) {
  server_->listen(QHostAddress::LocalHost, 0);
  QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, &context_, [this] {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
      auto connection = std::make_shared<Connection>();
      connection->socket = socket;
      QObject::connect(socket, &QTcpSocket::readyRead, &context_, [this, connection] { onData(connection); });
      QObject::connect(socket, &QTcpSocket::bytesWritten, &context_, [this, connection] { feed(connection); });
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QObject::destroyed, &context_, [connection] { connection->socket = nullptr; });
    }
  });
}

HostileServer::~HostileServer() {
  // Deleting the server deletes its child sockets, whose last signals would otherwise call into an
  // object that is being torn down.
  for (QTcpSocket* socket : server_->findChildren<QTcpSocket*>()) socket->disconnect();
  server_.reset();
}

QString HostileServer::url(const QString& path) const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(server_->serverPort()).arg(path);
}

quint16 HostileServer::port() const { return server_->serverPort(); }

bool HostileServer::waitForRequests(int count, int timeoutMs) const {
  // Counts all requests since construction, not those since the last call.
  return waitUntil([&] { return requests_.size() >= count; }, timeoutMs);
}

void HostileServer::onData(const std::shared_ptr<Connection>& connection) {
  if (!connection->socket) return;
  connection->in += connection->socket->readAll();
  // One read may hold part of a request or several. With the blank line at 60 and a Content-Length
  // of 5, a request is whole at 60 + 4 + 5 = 69 bytes; what follows stays for the next round.
  while (true) {
    const qsizetype end = connection->in.indexOf("\r\n\r\n");
    if (end < 0) {
      if (connection->in.size() > kMaxRequest) connection->socket->abort();
      return;
    }
    qint64 length = 0;
    for (const QByteArray& line : connection->in.left(end).split('\n')) {
      const QByteArray trimmed = line.trimmed();
      if (trimmed.toLower().startsWith("content-length:")) length = trimmed.mid(15).trimmed().toLongLong();
    }
    const qsizetype whole = end + 4 + qsizetype(length);
    if (connection->in.size() < whole) return;
    requests_.append(connection->in.left(whole));
    connection->in.remove(0, whole);
    latest_ = connection;
    answer(connection);
    if (!connection->socket) return;
  }
}

void HostileServer::answer(const std::shared_ptr<Connection>& connection) {
  send(connection->socket, script_.head + script_.body);
  connection->pieces = 0;
  connection->feeding = bool(script_.more);
  // Called directly because an empty head and body cause no bytesWritten signal that would start
  // the feeding or the close.
  feed(connection);
}

void HostileServer::feed(const std::shared_ptr<Connection>& connection) {
  QTcpSocket* socket = connection->socket;
  if (!socket) return;
  // Tops the socket's queue up to about kAhead and stops; bytesWritten calls back here once the
  // client has made room, so an endless script does not fill memory.
  while (connection->feeding && socket->bytesToWrite() < kAhead) {
    const QByteArray piece = script_.more(connection->pieces++);
    if (piece.isEmpty()) {
      connection->feeding = false;
      break;
    }
    send(socket, piece);
  }
  if (!connection->feeding && script_.close && socket->bytesToWrite() == 0) {
    socket->disconnectFromHost();
  }
}

void HostileServer::send(QTcpSocket* socket, const QByteArray& bytes) {
  if (!socket || bytes.isEmpty()) return;
  bytesSent_ += socket->write(bytes);
}

void HostileServer::write(const QByteArray& bytes) {
  if (const auto connection = latest_.lock()) send(connection->socket, bytes);
}

void HostileServer::close() {
  if (const auto connection = latest_.lock(); connection && connection->socket) {
    connection->feeding = false;
    connection->socket->disconnectFromHost();
  }
}

QByteArray HostileServer::head(int status, const QByteArray& contentType, const QByteArray& framing) {
  QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " Scripted\r\n";
  if (!contentType.isEmpty()) head += "Content-Type: " + contentType + "\r\n";
  if (!framing.isEmpty()) head += framing + "\r\n";
  return head + "\r\n";
}

// The size goes out in hexadecimal: 26 bytes begin with "1a". Empty data yields "0" and two line
// ends, which terminates the body.
QByteArray HostileServer::chunk(const QByteArray& data) {
  return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

}  // namespace testsupport
