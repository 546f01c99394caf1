#pragma once

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <utility>

namespace testsupport {

// How the hostile server answers one path.
struct HostileAnswer {
  QByteArray head;           // status line and headers; empty: never answers at all
  QByteArray body;           // sent once after the head; then the connection closes unless endless
  bool endless = false;      // then the body again and again, as fast as the client takes it
  int trickleMs = 0;         // or, with endless, one byte every this many (real) milliseconds
};

// An HTTP server on loopback that answers the way a broken or hostile one
// does: endless bodies, more than announced, a byte at a time, nothing.
// Lives on the test's thread; the event loop must run for it to send.
class HostileHttpServer : public QObject {
 public:
  HostileHttpServer() {
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++connections_;
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, int(kSendBuffer));
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
      }
    });
  }

  // Paths that begin with `prefix` get `answer` (the first that matches).
  void on(const QByteArray& prefix, HostileAnswer answer) { answers_.append({prefix, std::move(answer)}); }
  QUrl url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
  }
  qint64 sent() const { return sent_; }
  // What the kernel may hold between this server's writes and the client's
  // reads on one loopback connection: a client that stops reading at its cap
  // still sees the server's count run ahead by up to this much while its
  // abort is on its way (the receive buffer grows to tcp_rmem's largest).
  static qint64 mostInFlight() {
    QFile rmem(QStringLiteral("/proc/sys/net/ipv4/tcp_rmem"));
    qint64 most = 6 * 1024 * 1024;
    if (rmem.open(QIODevice::ReadOnly)) {
      const QList<QByteArray> fields = rmem.readAll().simplified().split(' ');
      if (fields.size() == 3) most = qMax(most, fields[2].toLongLong());
    }
    return most + kSendBuffer;
  }
  int connections() const { return connections_; }

 private:
  void answer(QTcpSocket* socket) {
    const QByteArray request = socket->readAll();
    if (socket->property("answered").toBool()) return;
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    if (words.size() < 2) return;
    for (const auto& [prefix, how] : answers_) {
      if (!words[1].startsWith(prefix)) continue;
      socket->setProperty("answered", true);
      if (how.head.isEmpty()) return;
      sent_ += socket->write(how.head);
      sent_ += socket->write(how.body);
      if (!how.endless) {
        socket->disconnectFromHost();  // the end of a body that gave no length
        return;
      }
      // The body repeated into pieces of about 64 KiB: a few bytes a write would
      // measure the event loop, not the client's cap.
      const QByteArray unit = how.body.isEmpty() ? QByteArray("x") : how.body;
      const QByteArray chunk = unit.repeated(qMax<qsizetype>(1, 64 * 1024 / unit.size()));
      if (how.trickleMs > 0) {
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [this, socket, chunk] { sent_ += socket->write(chunk.left(1)); });
        timer->start(how.trickleMs);
        return;
      }
      connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket, chunk] {
        if (socket->bytesToWrite() < 4 * chunk.size()) sent_ += socket->write(chunk);
      });
      sent_ += socket->write(chunk);
      return;
    }
    socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  }

  static constexpr qint64 kSendBuffer = 256 * 1024;

  QTcpServer server_;
  QList<std::pair<QByteArray, HostileAnswer>> answers_;
  qint64 sent_ = 0;
  int connections_ = 0;
};

}  // namespace testsupport
