// One Engine.IO session against a loopback peer that writes the web socket
// framing by hand, for frames no server library would send: broken ones and
// one too long to read.
#include "ManualTimerSource.h"
#include "TestWait.h"

#include "protocols/socketio/EngineIoConnection.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <optional>
#include <vector>

using socketio::EngineIoConnection;
using testsupport::waitUntil;

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// The app's cap on an incoming message.
constexpr qint64 kMessageCap = 16 * kMiB;

// A frame from the server (so unmasked): `first` is the first byte as sent
// (FIN, RSV bits, opcode); `length` may claim more than `payload` holds.
QByteArray frame(quint8 first, const QByteArray& payload, std::optional<quint64> length = std::nullopt) {
  const quint64 n = length.value_or(quint64(payload.size()));
  QByteArray out(1, char(first));
  if (n < 126) {
    out += char(n);
  } else if (n <= 0xffff) {
    out += char(126);
    out += char(n >> 8);
    out += char(n & 0xff);
  } else {
    out += char(127);
    for (int shift = 56; shift >= 0; shift -= 8) out += char((n >> shift) & 0xff);
  }
  return out + payload;
}

// Accepts one web socket on loopback, answers its upgrade, sends the Engine.IO
// open packet, and then writes what the test gives it. When the client says
// anything after that (its close frame) the peer hangs up.
class RawWebSocketPeer : public QObject {
 public:
  RawWebSocketPeer() {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      socket_ = server_.nextPendingConnection();
      connect(socket_, &QTcpSocket::readyRead, this, [this] { onData(); });
      connect(socket_, &QTcpSocket::bytesWritten, this, [this] { feed(); });
    });
  }

  QUrl endpoint() const {
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/socket.io/?EIO=4&transport=websocket").arg(server_.serverPort()));
  }

  void write(const QByteArray& bytes) { socket_->write(bytes); }
  // Then `bytes` of filler, written as the client takes them.
  void stream(qint64 bytes) {
    streamLeft_ = bytes;
    feed();
  }
  qint64 streamed() const { return streamed_; }

 private:
  void onData() {
    in_ += socket_->readAll();
    if (upgraded_) {
      socket_->disconnectFromHost();
      return;
    }
    const qsizetype end = in_.indexOf("\r\n\r\n");
    if (end < 0) return;
    QByteArray key;
    for (const QByteArray& line : in_.left(end).split('\n')) {
      if (line.toLower().startsWith("sec-websocket-key:")) key = line.mid(18).trimmed();
    }
    in_.clear();
    const QByteArray accept =
        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
    socket_->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Accept: " +
                   accept + "\r\n\r\n");
    socket_->write(frame(0x81, R"(0{"sid":"raw","upgrades":[],"pingInterval":25000,"pingTimeout":20000})"));
    upgraded_ = true;
  }

  void feed() {
    while (streamLeft_ > 0 && socket_->state() == QAbstractSocket::ConnectedState && socket_->bytesToWrite() < kMiB) {
      const qint64 n = std::min<qint64>(streamLeft_, 256 * 1024);
      socket_->write(QByteArray(n, 'x'));
      streamLeft_ -= n;
      streamed_ += n;
    }
  }

  QTcpServer server_;
  QTcpSocket* socket_ = nullptr;
  QByteArray in_;
  bool upgraded_ = false;
  qint64 streamLeft_ = 0;
  qint64 streamed_ = 0;
};

QByteArray closePayload(quint16 code, const QByteArray& reason = {}) {
  return QByteArray(1, char(code >> 8)) + char(code & 0xff) + reason;
}

TEST(EngineIoConnectionFrames, BrokenFramesEndTheSessionWithTheirCloseCodeAndReason) {
  struct Case {
    const char* name;
    QByteArray bytes;
    QString reason;
    QString detailStart;  // of the detail; empty: no detail
  };
  const std::vector<Case> cases = {
      {"text that is not UTF-8", frame(0x81, "4\xff\xfe"), "transport error", "close code 1007: "},
      {"a reserved bit set", frame(0xc1, "4x"), "transport error", "close code 1002: "},
      {"an unknown opcode", frame(0x83, "4x"), "transport error", "close code 1002: "},
      {"a ping longer than a control frame may be", frame(0x89, QByteArray(126, 'p')), "transport error",
       "close code 1002: "},
      {"a fragmented ping", frame(0x09, "p"), "transport error", "close code 1002: "},
      {"a close with a code no one may send", frame(0x88, closePayload(999)), "transport error", "close code 1002: "},
      {"a close the server gives a reason for", frame(0x88, closePayload(1011, "restarting")), "transport error",
       "close code 1011: restarting"},
      {"a normal close", frame(0x88, closePayload(1000)), "transport close", ""},
      {"a frame longer than the cap", frame(0x81, "4", quint64(kMessageCap + 1)), "transport error",
       "message too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawWebSocketPeer peer;
    EngineIoConnection connection(std::make_shared<ManualTimerSource>(), kMessageCap);
    QSignalSpy opened(&connection, &EngineIoConnection::opened);
    QSignalSpy closed(&connection, &EngineIoConnection::closed);
    QSignalSpy messages(&connection, &EngineIoConnection::messageReceived);
    connection.open(peer.endpoint());
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));

    peer.write(c.bytes);
    ASSERT_TRUE(waitUntil([&] { return closed.size() == 1; })) << "still open";
    EXPECT_EQ(closed.at(0).at(0).toString().toStdString(), c.reason.toStdString());
    const QString detail = closed.at(0).at(1).toString();
    if (QString(c.detailStart).isEmpty()) {
      EXPECT_TRUE(detail.isEmpty()) << detail.toStdString();
    } else {
      EXPECT_TRUE(detail.startsWith(c.detailStart)) << detail.toStdString();
    }
    EXPECT_TRUE(messages.isEmpty());
  }
}

TEST(EngineIoConnectionFrames, AFrameAboveTheCapIsRefusedAtItsLengthNotReadWhole) {
  constexpr qint64 kFrame = 200 * kMiB;
  RawWebSocketPeer peer;
  EngineIoConnection connection(std::make_shared<ManualTimerSource>(), kMessageCap);
  QSignalSpy opened(&connection, &EngineIoConnection::opened);
  QSignalSpy closed(&connection, &EngineIoConnection::closed);
  connection.open(peer.endpoint());
  ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));

  peer.write(frame(0x81, "4", quint64(kFrame)));
  peer.stream(kFrame - 1);
  ASSERT_TRUE(waitUntil([&] { return closed.size() == 1; }, 30000)) << "still open";
  EXPECT_EQ(closed.at(0).at(1).toString().toStdString(), "message too large");
  // What the peer got out before the client hung up: the socket buffers at most.
  EXPECT_LT(peer.streamed(), kMessageCap) << peer.streamed() / kMiB << " MiB";
}

}  // namespace
