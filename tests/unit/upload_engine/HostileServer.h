#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace uploadtest {

// What the server does with one request, once its body is in.
struct HostileAnswer {
  QByteArray head;    // written first
  QByteArray repeat;  // then again and again for as long as the client takes it; empty: the answer ends
  std::chrono::milliseconds trickle{0};  // above zero: the repeated bytes go one byte per this much
};

// A loopback HTTP/1.1 server on a thread of its own that answers each request
// by a script: canned routes, endless bodies and heads, trickles. A request
// whose answer ends is answered with "Connection: close" and the socket closes.
class HostileServer {
 public:
  using Script = std::function<HostileAnswer(const QByteArray& method, const QByteArray& path)>;

  explicit HostileServer(Script script) : script_(std::move(script)) {
    thread_.start();
    context_.moveToThread(&thread_);
    QMetaObject::invokeMethod(&context_, [this] { listen(); }, Qt::BlockingQueuedConnection);
  }
  ~HostileServer() {
    QMetaObject::invokeMethod(&context_, [this] { server_.reset(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }

  QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path); }

  // A JSON answer that ends.
  static HostileAnswer json(const QByteArray& body, int status = 200) {
    return {"HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nConnection: close\r\n"
            "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body};
  }

 private:
  struct Connection {
    QByteArray in;
    qint64 bodyLeft = -1;  // -1: reading the head
    HostileAnswer answer;
    bool answering = false;
    QByteArray dripping;
  };
  static constexpr qint64 kQueue = 1024 * 1024;

  void listen() {
    server_ = std::make_unique<QTcpServer>();
    server_->listen(QHostAddress::LocalHost, 0);
    port_ = server_->serverPort();
    QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, server_.get(), [this] {
      while (QTcpSocket* socket = server_->nextPendingConnection()) {
        auto c = std::make_shared<Connection>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, c] { onData(socket, *c); });
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket, c] { feed(socket, *c); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }

  void onData(QTcpSocket* socket, Connection& c) {
    c.in += socket->readAll();
    if (c.answering) return c.in.clear();
    if (c.bodyLeft < 0) {
      const qsizetype end = c.in.indexOf("\r\n\r\n");
      if (end < 0) return;
      const QByteArray head = c.in.left(end);
      c.in.remove(0, end + 4);
      c.bodyLeft = 0;
      for (const QByteArray& line : head.split('\n')) {
        if (line.toLower().startsWith("content-length:")) c.bodyLeft = line.mid(15).trimmed().toLongLong();
      }
      const QList<QByteArray> words = head.left(head.indexOf('\r')).split(' ');
      c.answer = script_(words.value(0), words.value(1));
    }
    const qint64 take = std::min<qint64>(c.bodyLeft, c.in.size());
    c.in.remove(0, take);
    c.bodyLeft -= take;
    if (c.bodyLeft > 0) return;
    c.answering = true;
    socket->write(c.answer.head);
    if (c.answer.repeat.isEmpty()) {
      socket->disconnectFromHost();
      return;
    }
    if (c.answer.trickle.count() > 0) {
      auto* timer = new QTimer(socket);
      QObject::connect(timer, &QTimer::timeout, socket, [socket, &c] {
        if (c.dripping.isEmpty()) c.dripping = c.answer.repeat;
        socket->write(c.dripping.left(1));
        c.dripping.remove(0, 1);
      });
      timer->start(c.answer.trickle);
      return;
    }
    feed(socket, c);
  }

  static void feed(QTcpSocket* socket, Connection& c) {
    if (!c.answering || c.answer.repeat.isEmpty() || c.answer.trickle.count() > 0) return;
    while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < kQueue) {
      socket->write(c.answer.repeat);
    }
  }

  Script script_;
  QThread thread_;
  QObject context_;
  std::unique_ptr<QTcpServer> server_;  // on thread_
  quint16 port_ = 0;
};

}  // namespace uploadtest
