// The storage client's own HTTP/1.1 against a scripted loopback peer: what
// goes on the wire, the answer framings it reads, connections kept and
// reopened, a peer that goes away mid-body, an early refusal, the idle
// time-out, and bodies from a window of a file or from memory.
#include "services/RequestFailure.h"
#include "services/StorageHttpClient.h"
#include "utils/FileSliceDevice.h"

#include <QBuffer>
#include <QCoroTask>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

using app::RequestFailure;
using app::StorageHttpClient;

namespace {

using namespace std::chrono_literals;

// What the peer does with one request.
struct Reply {
  QByteArray bytes;            // written once the whole body is in
  bool early = false;          // written right after the head; the body is then left unread
  bool closeAfter = false;     // the peer closes after writing
  qint64 dropAfterBody = -1;   // the peer drops the connection after this many body bytes, unanswered
  bool silent = false;         // never answers
};

struct Received {
  QByteArray head;
  QByteArray body;
  int connection = 0;
};

// A loopback HTTP peer that answers each request by a script (by the
// request's index over all connections) and records what it was sent.
class ScriptedPeer : public QObject {
 public:
  // With a TLS configuration the peer speaks HTTPS.
  explicit ScriptedPeer(std::function<Reply(int)> script, std::optional<QSslConfiguration> tls = std::nullopt)
      : script_(std::move(script)) {
    if (tls) {
      auto ssl = std::make_unique<QSslServer>();
      ssl->setSslConfiguration(*tls);
      server_ = std::move(ssl);
    } else {
      server_ = std::make_unique<QTcpServer>();
    }
    scheme_ = tls ? "https" : "http";
    server_->listen(QHostAddress::LocalHost, 0);
    QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
      while (QTcpSocket* socket = server_->nextPendingConnection()) {
        auto state = std::make_shared<Connection>();
        state->number = ++connections;
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, state] { onData(socket, *state); });
      }
    });
  }

  QString url(const QString& path) const {
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme_).arg(server_->serverPort()).arg(path);
  }

  QList<Received> received;
  int connections = 0;

 private:
  struct Connection {
    int number = 0;
    QByteArray in;
    bool inBody = false;
    bool stalled = false;
    qint64 bodyLeft = 0;
    qsizetype index = 0;  // of the request in `received`
    Reply reply;
  };

  void onData(QTcpSocket* socket, Connection& c) {
    if (c.stalled) return;
    c.in += socket->readAll();
    while (true) {
      if (!c.inBody) {
        const qsizetype end = c.in.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QByteArray head = c.in.left(end);
        c.in.remove(0, end + 4);
        c.bodyLeft = 0;
        for (const QByteArray& line : head.split('\n')) {
          if (line.toLower().startsWith("content-length:")) c.bodyLeft = line.mid(15).trimmed().toLongLong();
        }
        c.index = received.size();
        received.append(Received{head, {}, c.number});
        c.reply = script_(int(c.index));
        c.inBody = true;
        if (c.reply.early) {
          // Qt stops reading once this fills, so the sender's side backs up.
          socket->write(c.reply.bytes);
          socket->setReadBufferSize(64 * 1024);
          c.stalled = true;
          return;
        }
      }
      Received& current = received[c.index];
      const qint64 take = std::min<qint64>(c.bodyLeft, c.in.size());
      current.body += c.in.left(take);
      c.in.remove(0, take);
      c.bodyLeft -= take;
      if (c.reply.dropAfterBody >= 0 && current.body.size() >= c.reply.dropAfterBody) {
        c.inBody = false;
        socket->abort();
        return;
      }
      if (c.bodyLeft > 0) return;
      c.inBody = false;
      if (!c.reply.early && !c.reply.silent) socket->write(c.reply.bytes);
      if (c.reply.closeAfter) {
        socket->disconnectFromHost();
        return;
      }
    }
  }

  std::unique_ptr<QTcpServer> server_;
  QString scheme_;
  std::function<Reply(int)> script_;
};

const QByteArray kOk = "HTTP/1.1 200 OK\r\nETag: \"abc\"\r\nContent-Length: 0\r\n\r\n";

struct Sent {
  std::optional<StorageHttpClient::Answer> answer;
  std::optional<RequestFailure> failure;
  std::vector<std::pair<qint64, qint64>> progress;
};

// Sends on a coroutine of its own that catches the failure (waitFor cannot carry one).
QCoro::Task<> sendCatching(StorageHttpClient& client, QUrl url, QMap<QByteArray, QByteArray> headers, QIODevice* body,
                           int failFrom, Sent& out) {
  auto progress = [&out](qint64 sent, qint64 total) { out.progress.emplace_back(sent, total); };
  try {
    out.answer = co_await client.send("PUT", url, headers, body, progress, failFrom);
  } catch (const RequestFailure& failure) {
    out.failure = failure;
  }
}

Sent put(StorageHttpClient& client, const QString& url, QIODevice* body, QMap<QByteArray, QByteArray> headers = {},
         int failFrom = 400) {
  Sent out;
  QCoro::waitFor(sendCatching(client, QUrl(url), std::move(headers), body, failFrom, out));
  return out;
}

QByteArray randomBytes(qint64 size, quint32 seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator random(seed);
  for (qint64 i = 0; i < size; ++i) bytes[i] = char(random.bounded(256));
  return bytes;
}

QByteArray headerOf(const QByteArray& head, const QByteArray& name) {
  for (const QByteArray& line : head.split('\n')) {
    const qsizetype colon = line.indexOf(':');
    if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) return line.mid(colon + 1).trimmed();
  }
  return {};
}

class StorageClientWire : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath(QStringLiteral("source.bin"));
    content = randomBytes(3 * 1024 * 1024 + 17, 7);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
  }
  QTemporaryDir dir;
  QString path;
  QByteArray content;
};

}  // namespace

TEST_F(StorageClientWire, BodiesFromAFileWindowOrMemoryArriveWholeWithTheHeadAsGiven) {
  ScriptedPeer peer([](int) { return Reply{kOk}; });
  StorageHttpClient client;
  struct Case {
    const char* name;
    std::function<std::unique_ptr<QIODevice>()> body;
    QByteArray expected;
  };
  const qint64 start = 1000;
  const qint64 length = 2 * 1024 * 1024 + 5;
  const std::vector<Case> cases = {
      {"a window in the middle of the file",
       [&] { return std::make_unique<app::FileSliceDevice>(path, start, length); }, content.mid(start, length)},
      {"the whole file", [&] { return std::make_unique<QFile>(path); }, content},
      {"bytes in memory",
       [&] {
         auto buffer = std::make_unique<QBuffer>();
         buffer->setData(content.left(300 * 1024));
         return buffer;
       },
       content.left(300 * 1024)},
      {"an empty body", [] { return std::make_unique<QBuffer>(); }, QByteArray()},
  };
  for (const Case& c : cases) {
    peer.received.clear();
    auto body = c.body();
    ASSERT_TRUE(body->open(QIODevice::ReadOnly)) << c.name;
    const Sent sent = put(client, peer.url(QStringLiteral("/bucket/part%201?X-Signature=a%2Fb%3D&n=1")), body.get(),
                          {{"Content-Length", "999"}, {"x-amz-meta", "v"}});
    ASSERT_TRUE(sent.answer) << c.name << ": " << (sent.failure ? sent.failure->describe().toStdString() : "");
    EXPECT_EQ(sent.answer->statusCode, 200) << c.name;
    EXPECT_EQ(sent.answer->headerValues("etag"), QList<QByteArray>{"\"abc\""}) << c.name;
    ASSERT_EQ(peer.received.size(), 1) << c.name;
    const Received& got = peer.received.first();
    EXPECT_TRUE(got.body == c.expected) << c.name << ": " << got.body.size() << " bytes";
    // The signature's encoding is kept byte for byte; the framing follows the body sent.
    EXPECT_TRUE(got.head.startsWith("PUT /bucket/part%201?X-Signature=a%2Fb%3D&n=1 HTTP/1.1\r\n")) << got.head.toStdString();
    EXPECT_EQ(headerOf(got.head, "content-length"), QByteArray::number(c.expected.size())) << c.name;
    EXPECT_EQ(headerOf(got.head, "host"), "127.0.0.1:" + peer.url("").section(':', 2).toUtf8()) << c.name;
    EXPECT_EQ(headerOf(got.head, "x-amz-meta"), "v") << c.name;
    EXPECT_TRUE(headerOf(got.head, "content-type").isEmpty()) << c.name;
    EXPECT_TRUE(headerOf(got.head, "authorization").isEmpty()) << c.name;
    if (!c.expected.isEmpty()) {
      ASSERT_FALSE(sent.progress.empty()) << c.name;
      EXPECT_EQ(sent.progress.back(), std::make_pair(qint64(c.expected.size()), qint64(c.expected.size()))) << c.name;
      EXPECT_TRUE(std::is_sorted(sent.progress.begin(), sent.progress.end())) << c.name;
    }
  }
  // All of them went over one kept connection.
  EXPECT_EQ(peer.connections, 1);
}

TEST(StorageClientAnswers, FramingsAndHeadersAreReadAsTheyCame) {
  struct Case {
    const char* name;
    QByteArray answer;
    bool closeAfter;
    int status;
    QByteArray reason;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
  };
  const std::vector<Case> cases = {
      {"sized", "HTTP/1.1 200 OK\r\nETag: \"e1\"\r\nContent-Length: 5\r\n\r\nhello", false, 200, "OK", "hello",
       {{"ETag", "\"e1\""}, {"Content-Length", "5"}}},
      {"chunked, with an extension and a trailer",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;x=y\r\nwiki\r\n5\r\npedia\r\n0\r\nX-T: 1\r\n\r\n", false,
       200, "OK", "wikipedia", {{"Transfer-Encoding", "chunked"}}},
      {"up to the close", "HTTP/1.1 200 OK\r\nETag: e2\r\n\r\nall of it", true, 200, "OK", "all of it", {{"ETag", "e2"}}},
      {"an interim 100 first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 Fine\r\nContent-Length: 0\r\n\r\n", false,
       200, "Fine", "", {{"Content-Length", "0"}}},
      {"a repeated header stays two pairs",
       "HTTP/1.1 200 OK\r\nETag: \"a\"\r\nETag: \"b\"\r\nContent-Length: 0\r\n\r\n", false, 200, "OK", "",
       {{"ETag", "\"a\""}, {"ETag", "\"b\""}, {"Content-Length", "0"}}},
      {"a redirect is an answer", "HTTP/1.1 307 Temporary Redirect\r\nLocation: http://elsewhere/\r\nContent-Length: 0\r\n\r\n",
       false, 307, "Temporary Redirect", "", {{"Location", "http://elsewhere/"}, {"Content-Length", "0"}}},
      {"no body on 204", "HTTP/1.1 204 No Content\r\n\r\n", false, 204, "No Content", "", {}},
  };
  for (const Case& c : cases) {
    ScriptedPeer peer([&](int) { return Reply{c.answer, false, c.closeAfter}; });
    StorageHttpClient client;
    QBuffer body;
    body.setData("payload");
    body.open(QIODevice::ReadOnly);
    const Sent sent = put(client, peer.url("/p"), &body);
    ASSERT_TRUE(sent.answer) << c.name << ": " << (sent.failure ? sent.failure->describe().toStdString() : "");
    EXPECT_EQ(sent.answer->statusCode, c.status) << c.name;
    EXPECT_EQ(sent.answer->statusMessage.toUtf8(), c.reason) << c.name;
    EXPECT_EQ(sent.answer->body, c.body) << c.name;
    EXPECT_EQ(sent.answer->headers, c.headers) << c.name;
    EXPECT_EQ(peer.received.value(0).body, "payload") << c.name;
  }
}

TEST(StorageClientAnswers, StatusesFromFailFromUpRaiseWithTheAnswerAndMalformedOnesWithout) {
  struct Case {
    const char* name;
    QByteArray answer;
    int failFrom;
    bool raises;
    std::optional<int> carried;  // the status the failure carries
  };
  const std::vector<Case> cases = {
      {"403 with failFrom 400", "HTTP/1.1 403 Forbidden\r\nContent-Length: 3\r\n\r\nno!", 400, true, 403},
      {"302 with failFrom 400", "HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n", 400, false, std::nullopt},
      {"302 with failFrom 300", "HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n", 300, true, 302},
      {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", 400, true, std::nullopt},
      {"a bad length", "HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n", 400, true, std::nullopt},
      {"two lengths that differ", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400, true,
       std::nullopt},
  };
  for (const Case& c : cases) {
    ScriptedPeer peer([&](int) { return Reply{c.answer}; });
    StorageHttpClient client;
    QBuffer body;
    body.open(QIODevice::ReadOnly);
    const Sent sent = put(client, peer.url("/p?X-Signature=secret"), &body, {}, c.failFrom);
    EXPECT_EQ(bool(sent.failure), c.raises) << c.name;
    if (!sent.failure) continue;
    EXPECT_EQ(sent.failure->response() ? std::optional<int>(sent.failure->response()->statusCode) : std::nullopt, c.carried)
        << c.name;
    EXPECT_FALSE(sent.failure->describe().contains("secret")) << c.name;
    EXPECT_FALSE(sent.failure->uri().toString().contains("secret")) << c.name;
  }
}

TEST_F(StorageClientWire, ConnectionsAreKeptAndReopenedWhenStale) {
  const QByteArray close = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  struct Case {
    const char* name;
    std::function<Reply(int)> script;
    int requests;      // sends made, each expected to end in 200 unless `lastStatus`
    int connections;   // opened by the client
    int seen;          // requests the peer saw, a retried one included
    int lastStatus;
  };
  const std::vector<Case> cases = {
      {"kept between requests", [](int) { return Reply{kOk}; }, 3, 1, 3, 200},
      {"a Connection: close answer ends it", [&](int) { return Reply{close}; }, 3, 3, 3, 200},
      {"a kept connection the peer drops is retried once on a new one",
       [](int i) {
         Reply r{kOk};
         if (i == 1) r.dropAfterBody = 0;
         return r;
       },
       2, 2, 3, 200},
  };
  for (const Case& c : cases) {
    ScriptedPeer peer(c.script);
    StorageHttpClient client;
    for (int i = 0; i < c.requests; ++i) {
      app::FileSliceDevice body(path, 0, content.size());
      ASSERT_TRUE(body.open(QIODevice::ReadOnly));
      const Sent sent = put(client, peer.url("/p"), &body);
      ASSERT_TRUE(sent.answer) << c.name << " #" << i << ": " << (sent.failure ? sent.failure->describe().toStdString() : "");
      EXPECT_EQ(sent.answer->statusCode, c.lastStatus) << c.name;
      EXPECT_TRUE(peer.received.last().body == content) << c.name << " #" << i;
    }
    EXPECT_EQ(peer.connections, c.connections) << c.name;
    EXPECT_EQ(peer.received.size(), c.seen) << c.name;
  }
}

TEST_F(StorageClientWire, AnAnswerBeforeTheWholeBodyStopsTheSendAndEndsTheConnection) {
  // More than the loopback buffers hold while the peer reads no more.
  const qint64 size = 32 * 1024 * 1024;
  const QString big = dir.filePath(QStringLiteral("big.bin"));
  ASSERT_TRUE(QFile::resize(big, size) || [&] {
    QFile f(big);
    return f.open(QIODevice::WriteOnly) && f.resize(size);
  }());
  const QByteArray refused = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
  ScriptedPeer peer([&](int i) { return i == 0 ? Reply{refused, true} : Reply{kOk}; });
  StorageHttpClient client;
  app::FileSliceDevice first(big, 0, size);
  ASSERT_TRUE(first.open(QIODevice::ReadOnly));
  const Sent stopped = put(client, peer.url("/p"), &first);
  ASSERT_TRUE(stopped.failure);
  ASSERT_TRUE(stopped.failure->response()) << stopped.failure->describe().toStdString();
  EXPECT_EQ(stopped.failure->response()->statusCode, 403);
  ASSERT_FALSE(stopped.progress.empty());
  EXPECT_LT(stopped.progress.back().first, size);

  app::FileSliceDevice next(path, 0, content.size());
  ASSERT_TRUE(next.open(QIODevice::ReadOnly));
  const Sent sent = put(client, peer.url("/p"), &next);
  ASSERT_TRUE(sent.answer) << (sent.failure ? sent.failure->describe().toStdString() : "");
  EXPECT_TRUE(peer.received.last().body == content);
  EXPECT_EQ(peer.connections, 2);
}

TEST_F(StorageClientWire, APeerThatGoesAwayOrFallsSilentFailsTheRequestWithoutAnAnswer) {
  struct Case {
    const char* name;
    Reply reply;
    RequestFailure::Kind kind;
  };
  const std::vector<Case> cases = {
      {"dropped after the head", Reply{{}, false, false, 0}, RequestFailure::Kind::connectionError},
      {"dropped mid-body", Reply{{}, false, false, 1024 * 1024}, RequestFailure::Kind::connectionError},
      {"closed after the body, unanswered", Reply{{}, false, true, -1, true}, RequestFailure::Kind::connectionError},
      {"never answers", Reply{{}, false, false, -1, true}, RequestFailure::Kind::receiveTimeout},
  };
  for (const Case& c : cases) {
    ScriptedPeer peer([&](int) { return c.reply; });
    // A short idle time so the silent peer fails in well under a second.
    StorageHttpClient client(300ms);
    app::FileSliceDevice body(path, 0, content.size());
    ASSERT_TRUE(body.open(QIODevice::ReadOnly));
    const Sent sent = put(client, peer.url("/p"), &body);
    ASSERT_TRUE(sent.failure) << c.name;
    EXPECT_FALSE(sent.failure->response()) << c.name;
    EXPECT_EQ(sent.failure->kind(), c.kind) << c.name << ": " << sent.failure->describe().toStdString();
    // A fresh connection is not retried.
    EXPECT_EQ(peer.received.size(), 1) << c.name;
  }
}

TEST(StorageClientRequests, HeadersThatWouldSplitTheRequestAndOtherSchemesAreRefusedBeforeSending) {
  ScriptedPeer peer([](int) { return Reply{kOk}; });
  StorageHttpClient client;
  QBuffer body;
  body.open(QIODevice::ReadOnly);
  EXPECT_TRUE(put(client, peer.url("/p"), &body, {{"x-meta", "a\r\nX-Injected: 1"}}).failure);
  EXPECT_TRUE(put(client, peer.url("/p"), &body, {{"x-meta\r\nX-Injected", "1"}}).failure);
  EXPECT_TRUE(put(client, QStringLiteral("ftp://127.0.0.1/p"), &body).failure);
  EXPECT_EQ(peer.connections, 0);
}

TEST_F(StorageClientWire, HttpsBodiesGoThroughTheEncryptedConnectionAndAnUntrustedPeerIsRefused) {
  // A certificate for 127.0.0.1, made here, that the client trusts only when told to.
  const QString key = dir.filePath("key.pem");
  const QString cert = dir.filePath("cert.pem");
  QProcess openssl;
  openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                            "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert});
  ASSERT_TRUE(openssl.waitForFinished(60000));
  ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
  QFile keyFile(key);
  QFile certFile(cert);
  ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly) && certFile.open(QIODevice::ReadOnly));
  const QSslCertificate certificate(&certFile, QSsl::Pem);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setLocalCertificate(certificate);
  tls.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa));
  ScriptedPeer peer([](int) { return Reply{kOk}; }, tls);

  StorageHttpClient untrusting;
  app::FileSliceDevice refusedBody(path, 0, content.size());
  ASSERT_TRUE(refusedBody.open(QIODevice::ReadOnly));
  const Sent refused = put(untrusting, peer.url("/p"), &refusedBody);
  ASSERT_TRUE(refused.failure);
  EXPECT_FALSE(refused.failure->response());
  EXPECT_TRUE(peer.received.isEmpty());

  const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
  QSslConfiguration trusting = original;
  trusting.addCaCertificate(certificate);
  QSslConfiguration::setDefaultConfiguration(trusting);
  StorageHttpClient client;
  for (int i = 0; i < 2; ++i) {
    app::FileSliceDevice body(path, 100, content.size() - 100);
    ASSERT_TRUE(body.open(QIODevice::ReadOnly));
    const Sent sent = put(client, peer.url("/p"), &body);
    ASSERT_TRUE(sent.answer) << (sent.failure ? sent.failure->describe().toStdString() : "");
    EXPECT_EQ(sent.answer->statusCode, 200);
    EXPECT_TRUE(peer.received.last().body == content.mid(100));
    EXPECT_EQ(sent.progress.back(), std::make_pair(qint64(content.size() - 100), qint64(content.size() - 100)));
  }
  QSslConfiguration::setDefaultConfiguration(original);
  // The refused handshake never became a connection; one was kept for both.
  EXPECT_EQ(peer.connections, 1);
}
