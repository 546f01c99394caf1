#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace testsupport {

// An HTTP server on loopback, in the test's own thread, that answers every
// request as the test scripts it: the faults a service or a proxy can show a
// client (a body without end, one that trickles, a cut, a stall, a lying
// length). A script answers each request once its head and Content-Length
// body are in; the test may then write to or close the latest connection
// itself, which paces a trickle on a virtual clock.
class HostileServer {
 public:
  struct Script {
    QByteArray head;  // the status line and headers, with the empty line that ends them
    QByteArray body;  // sent right after the head
    // Then more, for as long as the client reads it (called with 0, 1, ...;
    // an empty result stops). The server writes a piece only once the client
    // has taken the one before: its own buffer stays small.
    std::function<QByteArray(qint64 n)> more;
    bool close = false;  // close the connection once the above is sent
  };

  HostileServer();
  ~HostileServer();
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  void serve(Script script) { script_ = std::move(script); }
  QString url(const QString& path = QStringLiteral("/")) const;
  quint16 port() const;

  // Real-time waits for the event loop (the requests cross the socket).
  bool waitForRequests(int count, int timeoutMs = 5000) const;
  // Writes to, or closes, the connection of the latest request.
  void write(const QByteArray& bytes);
  void close();

  const QList<QByteArray>& requests() const { return requests_; }  // heads and bodies, as received
  qint64 bytesSent() const { return bytesSent_; }

  // Answer pieces.
  static QByteArray head(int status, const QByteArray& contentType, const QByteArray& framing);
  static QByteArray chunk(const QByteArray& data);  // one chunk of a chunked body
  static QByteArray lastChunk() { return "0\r\n\r\n"; }

 private:
  struct Connection;
  void onData(const std::shared_ptr<Connection>& connection);
  void answer(const std::shared_ptr<Connection>& connection);
  void feed(const std::shared_ptr<Connection>& connection);
  void send(QTcpSocket* socket, const QByteArray& bytes);

  QObject context_;
  std::unique_ptr<QTcpServer> server_;
  Script script_;
  QList<QByteArray> requests_;
  std::weak_ptr<Connection> latest_;
  qint64 bytesSent_ = 0;
};

}  // namespace testsupport
