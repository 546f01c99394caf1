// The storage client's own HTTP/1.1 against a scripted loopback peer: what
// goes on the wire, the answer framings it reads, connections kept and
// reopened, a peer that goes away mid-body, an early refusal, the idle
// time-out, and bodies from a window of a file or from memory.
#include "TestWait.h"

#include "services/HttpExchange.h"
#include "services/RequestFailure.h"
#include "services/StorageHttpClient.h"
#include "utils/FileSliceDevice.h"

#include <QBuffer>
#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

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
  // The tables below fill this struct by position: Reply{{}, false, false, 0} sets `dropAfterBody`
  // to 0. A field put in the middle would shift their meaning, so new ones belong at the end with
  // a default.
  QByteArray bytes;            // written once the whole body is in
  bool early = false;          // written right after the head; the body is then left unread
  bool closeAfter = false;     // the peer closes after writing
  // Zero counts as a limit too: the peer then drops the connection as soon as the head is in. Only
  // a negative value switches this off.
  qint64 dropAfterBody = -1;   // the peer drops the connection after this many body bytes, unanswered
  bool silent = false;         // never answers
  // After `bytes`, more of the answer for as long as the client reads it:
  // called with 0, 1, ...; an empty result ends the answer.
  std::function<QByteArray(qint64)> more = {};
  std::chrono::milliseconds trickle{0};  // above zero: one byte of the answer per this much
};

struct Received {
  QByteArray head;
  QByteArray body;
  // Numbered from 1, in the order the peer took the connections.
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
      // QSslServer is a QTcpServer, so all that follows serves both kinds alike.
      auto ssl = std::make_unique<QSslServer>();
      ssl->setSslConfiguration(*tls);
      server_ = std::move(ssl);
    } else {
      server_ = std::make_unique<QTcpServer>();
    }
    scheme_ = tls ? "https" : "http";
    // Port 0 lets the system pick a free one, which keeps parallel test runs apart; url() reads
    // the chosen port back.
    server_->listen(QHostAddress::LocalHost, 0);
    QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
      // One signal may stand for several waiting connections, so they are taken until none is
      // left.
      while (QTcpSocket* socket = server_->nextPendingConnection()) {
        // The socket's handlers share this state through their captured pointers, so it lives as
        // long as they do.
        auto state = std::make_shared<Connection>();
        state->number = ++connections;
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, state] { onData(socket, *state); });
        // Feeds a streamed answer as the client takes it, so the peer's own buffer stays small.
        QObject::connect(socket, &QTcpSocket::bytesWritten, this, [socket, state] { feed(socket, *state); });
        // The timer is a child of its socket and dies with it, which keeps the raw pointer in the
        // state valid while the socket's handlers can run.
        auto* trickle = new QTimer(socket);
        state->trickle = trickle;
        QObject::connect(trickle, &QTimer::timeout, socket, [socket, state] { drip(socket, *state); });
        QObject::connect(socket, &QTcpSocket::disconnected, trickle, &QTimer::stop);
      }
    });
  }

  QString url(const QString& path) const {
    // The path has to be the last argument. It may hold sequences such as %20 or %2F, which a
    // later arg() would take for place markers and replace.
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme_).arg(server_->serverPort()).arg(path);
  }

  QList<Received> received;
  int connections = 0;

 private:
  // The reading state of one connection. TCP may cut a request anywhere, so all that onData() has
  // to remember between two calls is kept here.
  struct Connection {
    int number = 0;
    QByteArray in;
    bool inBody = false;
    // Set once an early answer has gone out; from then on the connection's input is ignored.
    bool stalled = false;
    qint64 bodyLeft = 0;
    // An index and not a pointer, because `received` may move its items when another request is
    // appended.
    qsizetype index = 0;  // of the request in `received`
    Reply reply;
    qint64 fed = 0;        // calls of reply.more so far
    bool feeding = false;  // reply.more has not ended yet
    QByteArray dripping;   // of a trickled answer, not yet written
    QTimer* trickle = nullptr;
  };

  // The most that feed() lets wait in a socket before it stops asking for more. An endless answer
  // would otherwise grow in the peer's memory.
  static constexpr qint64 kPeerQueue = 1024 * 1024;

  // Starts the answer to the current request. The count for `more` begins again at 0, since one
  // connection may serve several requests. A trickled answer is handed to the timer whole; any
  // other is written at once and then continued by feed().
  static void answer(QTcpSocket* socket, Connection& c) {
    c.fed = 0;
    c.feeding = bool(c.reply.more);
    if (c.reply.trickle > 0ms) {
      c.dripping = c.reply.bytes;
      c.trickle->start(c.reply.trickle);
      return;
    }
    socket->write(c.reply.bytes);
    feed(socket, c);
  }

  // The next piece of a streamed answer. The first empty piece ends the stream for good: `feeding`
  // goes false and `more` is not called again for this request.
  static QByteArray next(Connection& c) {
    QByteArray bytes = c.feeding ? c.reply.more(c.fed++) : QByteArray();
    if (bytes.isEmpty()) c.feeding = false;
    return bytes;
  }

  // Tops the socket up to kPeerQueue. It runs once from answer() and again whenever bytes have
  // left, so the stream moves at the client's pace and stops when the client disconnects.
  static void feed(QTcpSocket* socket, Connection& c) {
    // The bytes written by drip() raise bytesWritten as well; without this return the first of
    // them would release the rest of the answer at full speed.
    if (c.reply.trickle > 0ms) return;
    while (c.feeding && socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < kPeerQueue) {
      socket->write(next(c));
    }
  }

  // One tick of the timer writes one byte. When the pending bytes run out the next piece is
  // fetched, and when there is none the timer stops.
  static void drip(QTcpSocket* socket, Connection& c) {
    if (c.dripping.isEmpty()) c.dripping = next(c);
    if (c.dripping.isEmpty()) return c.trickle->stop();
    socket->write(c.dripping.left(1));
    c.dripping.remove(0, 1);
  }

  // Reads requests as a small state machine: collect up to the blank line, record the head and ask
  // the script for a reply, collect the body, answer. It loops because one read may hold the end
  // of one request and the start of another, and returns wherever more input is needed.
  void onData(QTcpSocket* socket, Connection& c) {
    if (c.stalled) return;
    c.in += socket->readAll();
    while (true) {
      if (!c.inBody) {
        const qsizetype end = c.in.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QByteArray head = c.in.left(end);
        // The four bytes are the blank line; what is left in `in` already belongs to the body.
        c.in.remove(0, end + 4);
        // A request without a Content-Length counts as having no body.
        c.bodyLeft = 0;
        for (const QByteArray& line : head.split('\n')) {
          // 15 is the length of "content-length:". Trimming also takes off the CR that splitting
          // at LF leaves behind.
          if (line.toLower().startsWith("content-length:")) c.bodyLeft = line.mid(15).trimmed().toLongLong();
        }
        // The request is recorded and the script asked as soon as the head is in, so a request
        // that is dropped in mid-body still counts in `received` and uses up its index.
        c.index = received.size();
        received.append(Received{head, {}, c.number});
        c.reply = script_(int(c.index));
        c.inBody = true;
        if (c.reply.early) {
          // Qt stops reading once this fills, so the sender's side backs up.
          answer(socket, c);
          socket->setReadBufferSize(64 * 1024);
          // Returning with `stalled` set leaves the body unread for good, so the client cannot
          // finish its send on this connection.
          c.stalled = true;
          return;
        }
      }
      Received& current = received[c.index];
      // Bytes beyond the announced length stay in `in` and are read as the next request's head.
      const qint64 take = std::min<qint64>(c.bodyLeft, c.in.size());
      current.body += c.in.left(take);
      c.in.remove(0, take);
      c.bodyLeft -= take;
      // Checked after the bytes are added, so the recorded body may be longer than the limit: all
      // that came with one read is in it.
      if (c.reply.dropAfterBody >= 0 && current.body.size() >= c.reply.dropAfterBody) {
        c.inBody = false;
        // abort() closes at once and discards what is still unsent, as a peer that goes away
        // would.
        socket->abort();
        return;
      }
      if (c.bodyLeft > 0) return;
      c.inBody = false;
      // A silent reply passes by here. Together with `closeAfter` it makes a peer that reads the
      // whole body and then closes without a word.
      if (!c.reply.early && !c.reply.silent) answer(socket, c);
      if (c.reply.closeAfter) {
        // Unlike abort(), this lets the written answer go out before the connection closes.
        socket->disconnectFromHost();
        return;
      }
    }
  }

  std::unique_ptr<QTcpServer> server_;
  QString scheme_;
  std::function<Reply(int)> script_;
};

// The explicit length of 0 ends the answer without a close, so the connection can be used again.
const QByteArray kOk = "HTTP/1.1 200 OK\r\nETag: \"abc\"\r\nContent-Length: 0\r\n\r\n";

// What one send came to. Either `answer` or `failure` is set, depending on whether send() returned
// or threw; `progress` holds the reports made up to then in both cases.
struct Sent {
  std::optional<StorageHttpClient::Answer> answer;
  std::optional<RequestFailure> failure;
  std::vector<std::pair<qint64, qint64>> progress;
};

// Sends on a coroutine of its own that catches the failure (waitFor cannot carry one).
QCoro::Task<> sendCatching(StorageHttpClient& client, QUrl url, QMap<QByteArray, QByteArray> headers, QIODevice* body,
                           int failFrom, Sent& out) {
  // `out` is filled while the coroutine runs, so it must outlive the task. The lambda itself lives
  // in the coroutine's frame for as long as send() is awaited.
  auto progress = [&out](qint64 sent, qint64 total) { out.progress.emplace_back(sent, total); };
  try {
    out.answer = co_await client.send("PUT", url, headers, body, progress, failFrom);
  } catch (const RequestFailure& failure) {
    out.failure = failure;
  }
}

// Sends and waits. waitFor() runs an event loop, and that loop also serves the scripted peer,
// which lives in this same thread. By default statuses from 400 up come back as failures.
Sent put(StorageHttpClient& client, const QString& url, QIODevice* body, QMap<QByteArray, QByteArray> headers = {},
         int failFrom = 400) {
  Sent out;
  QCoro::waitFor(sendCatching(client, QUrl(url), std::move(headers), body, failFrom, out));
  return out;
}

// The seed fixes the bytes, so a failing comparison can be repeated.
QByteArray randomBytes(qint64 size, quint32 seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator random(seed);
  for (qint64 i = 0; i < size; ++i) bytes[i] = char(random.bounded(256));
  return bytes;
}

// The value of the first header of that name, in whatever case it was sent. An absent header and
// an empty value both give an empty result, so isEmpty() covers both.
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
    // The odd 17 bytes make the last read a partial one for any even block size.
    content = randomBytes(3 * 1024 * 1024 + 17, 7);
    // The file is closed and flushed when `f` leaves scope, before a test opens it for reading.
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
    // A maker instead of a device, so that each row reads a new one from its start.
    std::function<std::unique_ptr<QIODevice>()> body;
    QByteArray expected;
  };
  // The window covers bytes 1000 up to 2098157 of the file's 3145745, so neither of its ends is an
  // end of the file and a wrong offset or length shows in the bytes.
  const qint64 start = 1000;
  const qint64 length = 2 * 1024 * 1024 + 5;
  const std::vector<Case> cases = {
      {"a window in the middle of the file",
       [&] { return std::make_unique<app::FileSliceDevice>(path, start, length); }, content.mid(start, length)},
      {"the whole file", [&] { return std::make_unique<QFile>(path); }, content},
      {"bytes in memory",
       [&] {
         // The buffer owns a copy of the bytes. They are set while it is still closed, and the
         // loop opens it.
         auto buffer = std::make_unique<QBuffer>();
         buffer->setData(content.left(300 * 1024));
         return buffer;
       },
       content.left(300 * 1024)},
      {"an empty body", [] { return std::make_unique<QBuffer>(); }, QByteArray()},
  };
  for (const Case& c : cases) {
    // The peer serves all rows, so its record is emptied to let the count of 1 below speak for
    // this row.
    peer.received.clear();
    auto body = c.body();
    ASSERT_TRUE(body->open(QIODevice::ReadOnly)) << c.name;
    // The Content-Length of 999 is wrong for each row and there to be replaced: the first row's
    // peer must read 2097157.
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
    // The client adds no type and no credentials of its own; a signed URL may not allow for
    // headers it does not know of.
    EXPECT_TRUE(headerOf(got.head, "content-type").isEmpty()) << c.name;
    EXPECT_TRUE(headerOf(got.head, "authorization").isEmpty()) << c.name;
    // Nothing is asked of the progress of an empty body, which may have none to report.
    if (!c.expected.isEmpty()) {
      ASSERT_FALSE(sent.progress.empty()) << c.name;
      EXPECT_EQ(sent.progress.back(), std::make_pair(qint64(c.expected.size()), qint64(c.expected.size()))) << c.name;
      // The pairs compare by the bytes sent first, so sorted means that the progress never went
      // back.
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
    // Needed by the answer that has neither a length nor chunks: its body ends with the
    // connection, and without the close the client would go on waiting.
    bool closeAfter;
    int status;
    QByteArray reason;
    QByteArray body;
    // A list of pairs, not a map: order, spelling and repeats all have to match. The trailer X-T
    // is not expected among the chunked answer's headers.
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
    // Each row has its own peer and client, so what an earlier answer did to its connection cannot
    // reach the next.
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
    // The lowest status that raises, itself included: 302 is an answer under 400 and a failure
    // under 300.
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
    // The query carries a made-up secret; neither the failure's text nor its URI may repeat it.
    const Sent sent = put(client, peer.url("/p?X-Signature=secret"), &body, {}, c.failFrom);
    EXPECT_EQ(bool(sent.failure), c.raises) << c.name;
    // Rows that end in an answer stop here, so their `carried` value is never looked at.
    if (!sent.failure) continue;
    // A status the server really sent travels with the failure. An answer that could not be parsed
    // leaves no response, even if its status line could be read, as with the two lengths that
    // differ.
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
    // Called with the request's index over all of the peer's connections, so a retry takes the
    // next index.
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
         // The first request is index 0 and is answered. The second, index 1, is dropped on the
         // kept connection, and its retry arrives as index 2 on a new one: two sends, two
         // connections, three requests seen.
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
      // For the retried request this also shows that the body was read again from its start, not
      // from where the dropped attempt stopped.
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
  // Resizing by name fails while the file does not exist, and the lambda then creates it. The size
  // is all that matters, so no content is written.
  ASSERT_TRUE(QFile::resize(big, size) || [&] {
    QFile f(big);
    return f.open(QIODevice::WriteOnly) && f.resize(size);
  }());
  const QByteArray refused = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
  // The peer's first request is refused right after its head; the one sent after it gets a plain
  // 200.
  ScriptedPeer peer([&](int i) { return i == 0 ? Reply{refused, true} : Reply{kOk}; });
  StorageHttpClient client;
  app::FileSliceDevice first(big, 0, size);
  ASSERT_TRUE(first.open(QIODevice::ReadOnly));
  const Sent stopped = put(client, peer.url("/p"), &first);
  ASSERT_TRUE(stopped.failure);
  // The refusal must reach the caller as the server's 403, not as the broken connection that
  // follows from stopping in mid-body.
  ASSERT_TRUE(stopped.failure->response()) << stopped.failure->describe().toStdString();
  EXPECT_EQ(stopped.failure->response()->statusCode, 403);
  ASSERT_FALSE(stopped.progress.empty());
  // Had the client sent the whole body before it looked at the answer, this would equal `size`.
  EXPECT_LT(stopped.progress.back().first, size);

  app::FileSliceDevice next(path, 0, content.size());
  ASSERT_TRUE(next.open(QIODevice::ReadOnly));
  const Sent sent = put(client, peer.url("/p"), &next);
  ASSERT_TRUE(sent.answer) << (sent.failure ? sent.failure->describe().toStdString() : "");
  EXPECT_TRUE(peer.received.last().body == content);
  // The first connection still owes the rest of an unfinished body, so it cannot carry another
  // request; the second send has to open its own.
  EXPECT_EQ(peer.connections, 2);
}

TEST_F(StorageClientWire, APeerThatGoesAwayOrFallsSilentFailsTheRequestWithoutAnAnswer) {
  struct Case {
    const char* name;
    // By position: bytes, early, closeAfter, dropAfterBody, silent. The third row, Reply{{},
    // false, true, -1, true}, takes the whole body and closes without writing a byte; the fourth
    // stays open and says nothing.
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
    // A short idle time so the silent peer fails in well under a second; the
    // others have the time a loaded machine takes to read and drop the body.
    StorageHttpClient client(c.kind == RequestFailure::Kind::receiveTimeout ? 300ms : 15000ms);
    app::FileSliceDevice body(path, 0, content.size());
    ASSERT_TRUE(body.open(QIODevice::ReadOnly));
    const Sent sent = put(client, peer.url("/p"), &body);
    ASSERT_TRUE(sent.failure) << c.name;
    // No status was received, so there must be no response that a caller could take for the
    // server's decision.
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
  // A line break in a header's value, and in the next call in its name, would start a header of
  // its own on the wire.
  EXPECT_TRUE(put(client, peer.url("/p"), &body, {{"x-meta", "a\r\nX-Injected: 1"}}).failure);
  EXPECT_TRUE(put(client, peer.url("/p"), &body, {{"x-meta\r\nX-Injected", "1"}}).failure);
  EXPECT_TRUE(put(client, QStringLiteral("ftp://127.0.0.1/p"), &body).failure);
  // The refusals come before a connection is opened, not merely before the request is written.
  EXPECT_EQ(peer.connections, 0);
}

TEST_F(StorageClientWire, HttpsBodiesGoThroughTheEncryptedConnectionAndAnUntrustedPeerIsRefused) {
  // A certificate for 127.0.0.1, made here, that the client trusts only when told to.
  const QString key = dir.filePath("key.pem");
  const QString cert = dir.filePath("cert.pem");
  QProcess openssl;
  openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                            "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert});
  // This is also false when the program cannot be started, so a machine without it fails here.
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
  // The certificate is self-signed and nothing vouches for it yet. The failure has to come from
  // the handshake, before any part of the request reaches the peer.
  ASSERT_TRUE(refused.failure);
  EXPECT_FALSE(refused.failure->response());
  EXPECT_TRUE(peer.received.isEmpty());

  // The default configuration is process-wide, so the old one is kept and put back after the two
  // sends.
  const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
  QSslConfiguration trusting = original;
  trusting.addCaCertificate(certificate);
  QSslConfiguration::setDefaultConfiguration(trusting);
  // A new client, made once the certificate is among the trusted ones; the first had to refuse the
  // same peer.
  StorageHttpClient client;
  for (int i = 0; i < 2; ++i) {
    // The window starts at byte 100, so the encrypted way is also tested with a body that is not a
    // file from its beginning.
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

namespace {

using app::HttpExchange;

// Everything one request may hold of an answer: the body cap, one head and
// one read of the socket. Far below the 64 MiB a client may spend.
constexpr qint64 kAnswerMemoryBound = HttpExchange::kMaxBodyBytes + HttpExchange::kMaxHeadBytes + 512 * 1024;

QByteArray repeated(const QByteArray& item, qint64 times) {
  QByteArray out;
  for (qint64 i = 0; i < times; ++i) out += item;
  return out;
}

// Ignores the index and repeats the item, so the answer ends only when the client disconnects. The
// item must not be empty, since an empty piece ends a stream.
std::function<QByteArray(qint64)> endless(QByteArray item) {
  return [item = std::move(item)](qint64) { return item; };
}

// One line is 7 + 1014 + 2 = 1023 bytes. A head of such lines passes 64 KiB at about the 65th,
// well before the limit of 100 lines, so the size limit is the one that is met.
const QByteArray kHeaderKiB = "X-Pad: " + QByteArray(1014, 'p') + "\r\n";

// How a server behaves, and how the request must end.
struct Hostile {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // not occur twice.
  const char* name;
  Reply reply;
  std::optional<RequestFailure::Kind> fails;  // nullopt: an answer of `status`
  // Looked for without regard to case. It tells which check refused the answer, where the kind
  // alone is shared by many rows.
  const char* says = "";                      // part of the failure's message
  int status = 0;  // of the answer, or the one a failure carries; 0: a failure without an answer
  qint64 bodySize = 0;
  qint64 sending = 5000;  // bytes of the request body
};

// More than the loopback buffers hold while the peer reads no more.
constexpr qint64 kBigBody = 32 * 1024 * 1024;

// A fixed answer is followed by a close, so one that stops short ends instead of waiting for more.
// A streamed one has to stay open, as the close would cut it off.
Reply reply(QByteArray bytes, std::function<QByteArray(qint64)> more = {}) {
  Reply r{std::move(bytes)};
  r.more = std::move(more);
  r.closeAfter = !r.more;
  return r;
}

// At 20 ms a byte about 50 bytes arrive in a second, so these answers are far from complete when
// their deadline passes, though the line never falls idle.
Reply trickled(QByteArray bytes, std::function<QByteArray(qint64)> more) {
  Reply r = reply(std::move(bytes), std::move(more));
  r.trickle = 20ms;
  return r;
}

// Only `early` is set, so the peer answers after the head and leaves the connection open with the
// body unread.
Reply early(QByteArray bytes) {
  Reply r{std::move(bytes), true};
  return r;
}

const auto kBad = RequestFailure::Kind::badResponse;
const auto kLate = RequestFailure::Kind::receiveTimeout;

// The rows are built when the program starts and use kOk and kHeaderKiB, so they must stand below
// both. Some come in pairs around a limit: the status line, 98 short lines and the length make
// exactly 100 lines and are taken, one more short line is refused.
const std::vector<Hostile> kHostile = {
    // Success only for a body that went whole.
    {"early_200_with_an_etag", early(kOk), kBad, "before the body was sent", 0, 0, kBigBody},
    {"early_403_is_still_the_servers_answer", early("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"), kBad, "HTTP 403",
     403, 0, kBigBody},
    // The head: 64 KiB and 100 lines.
    {"endless_header_lines", reply("HTTP/1.1 200 OK\r\n", endless(kHeaderKiB)), kBad, "head above"},
    {"endless_short_header_lines", reply("HTTP/1.1 200 OK\r\n", endless("A: b\r\n")), kBad, "more than 100 lines"},
    {"a_header_line_without_end", reply("HTTP/1.1 200 OK\r\nX: ", endless(QByteArray(4096, 'v'))), kBad, "head above"},
    {"endless_empty_lines_before_the_status", reply({}, endless("\r\n")), kBad, "more than 100 lines"},
    {"a_head_at_the_line_limit",
     reply("HTTP/1.1 200 OK\r\n" + repeated("A: b\r\n", HttpExchange::kMaxHeadLines - 2) + "Content-Length: 0\r\n\r\n"),
     std::nullopt, "", 200},
    {"a_head_one_line_above_the_limit",
     reply("HTTP/1.1 200 OK\r\n" + repeated("A: b\r\n", HttpExchange::kMaxHeadLines - 1) + "Content-Length: 0\r\n\r\n"),
     kBad, "more than 100 lines"},
    // The body: 1 MiB.
    {"an_endless_body_up_to_the_close", reply("HTTP/1.1 200 OK\r\n\r\n", endless(QByteArray(64 * 1024, 'b'))), kBad,
     "body above"},
    {"a_chunk_of_size_7fffffffffffffff", reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7fffffffffffffff\r\n",
                                               endless(QByteArray(64 * 1024, 'c'))),
     kBad, "body above"},
    {"endless_small_chunks", reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", endless("400\r\n" + QByteArray(1024, 'c') + "\r\n")),
     kBad, "body above"},
    {"a_length_of_two_gigabytes", reply("HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\n", endless(QByteArray(64 * 1024, 'b'))),
     kBad, "body above"},
    {"a_chunk_line_without_end", reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;", endless(QByteArray(1024, 'e'))),
     kBad, "chunk line"},
    {"a_body_at_the_cap",
     reply("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(HttpExchange::kMaxBodyBytes) + "\r\n\r\n" +
           QByteArray(HttpExchange::kMaxBodyBytes, 'b')),
     std::nullopt, "", 200, HttpExchange::kMaxBodyBytes},
    // Interim answers and trailers.
    {"endless_100_continue", reply({}, endless("HTTP/1.1 100 Continue\r\n\r\n")), kBad, "interim answers"},
    {"ten_interim_answers_then_the_answer", reply(repeated("HTTP/1.1 100 Continue\r\n\r\n", HttpExchange::kMaxInterimAnswers) + kOk),
     std::nullopt, "", 200},
    {"endless_trailers", reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n", endless(kHeaderKiB)), kBad,
     "head above"},
    // Each byte moves, so only the deadline ends it.
    {"a_trickle_of_header_lines", trickled("HTTP/1.1 200 OK\r\n", endless("A: b\r\n")), kLate, "Not done within 1 s"},
    // A longer body has a longer deadline: its size at the floor rate.
    {"a_trickle_of_body_after_a_longer_request", trickled("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", endless("b")),
     kLate, "Not done within 2 s", 0, 0, 2 * StorageHttpClient::kFloorBytesPerSecond},
    // Control bytes.
    {"an_etag_with_a_nul", reply(QByteArray("HTTP/1.1 200 OK\r\nETag: \"a\0b\"\r\nContent-Length: 0\r\n\r\n", 52)), kBad,
     "header line"},
    {"a_bare_cr_in_a_value", reply("HTTP/1.1 200 OK\r\nETag: \"a\rX-Other: 1\"\r\nContent-Length: 0\r\n\r\n"), kBad,
     "header line"},
    {"a_space_before_the_colon", reply("HTTP/1.1 200 OK\r\nETag : \"a\"\r\nContent-Length: 0\r\n\r\n"), kBad, "header line"},
    {"a_name_that_is_not_a_token", reply("HTTP/1.1 200 OK\r\nE\x01Tag: \"a\"\r\nContent-Length: 0\r\n\r\n"), kBad,
     "header line"},
    {"a_folded_header_line", reply("HTTP/1.1 200 OK\r\nETag: \"a\"\r\n \"b\"\r\nContent-Length: 0\r\n\r\n"), kBad,
     "header line"},
    {"an_escape_in_the_reason", reply("HTTP/1.1 200 O\x1bK\r\nContent-Length: 0\r\n\r\n"), kBad, "status line"},
    {"tabs_and_high_bytes_are_field_text", reply("HTTP/1.1 200 Gut\xe9\r\nETag: \"a\"\t\r\nX: \xff\tz\r\nContent-Length: 0\r\n\r\n"),
     std::nullopt, "", 200},
    // Framing as HTTP/1.1 has it.
    {"a_chunk_size_with_a_sign", reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n+5\r\nhello\r\n0\r\n\r\n"), kBad,
     "chunk size"},
    {"a_chunk_size_with_0x", reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0x5\r\nhello\r\n0\r\n\r\n"), kBad,
     "chunk size"},
    {"a_chunk_size_after_a_space", reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n 5\r\nhello\r\n0\r\n\r\n"),
     kBad, "chunk size"},
    {"a_space_after_a_chunk_size_without_extension",
     reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5 \r\nhello\r\n0\r\n\r\n"), kBad, "chunk size"},
    {"upper_hex_and_an_extension_after_space",
     reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\nA ;n=v\r\n0123456789\r\n0\r\n\r\n"), std::nullopt, "", 200,
     10},
    {"a_coding_that_only_ends_in_chunked", reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: xchunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"),
     kBad, "transfer coding"},
    {"a_coding_before_chunked", reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"),
     kBad, "transfer coding"},
    {"chunked_and_a_length", reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n5\r\nhello\r\n0\r\n\r\n"),
     kBad, "transfer coding"},
    {"a_length_with_a_sign", reply("HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\nhello"), kBad, "Content-Length"},
    {"version_1_2", reply("HTTP/1.2 200 OK\r\nContent-Length: 0\r\n\r\n"), kBad, "status line"},
    {"version_1_10", reply("HTTP/1.10 200 OK\r\nContent-Length: 0\r\n\r\n"), kBad, "status line"},
    {"a_four_digit_status", reply("HTTP/1.1 2000 OK\r\nContent-Length: 0\r\n\r\n"), kBad, "status line"},
    {"switching_protocols_unasked", reply("HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n"), kBad, "status line"},
    {"version_1_0_without_a_reason", reply("HTTP/1.0 200\r\nContent-Length: 2\r\n\r\nok"), std::nullopt, "", 200, 2},
};

// GoogleTest finds this by its name and uses it to show the parameter; without it a failure would
// print the struct's raw bytes.
void PrintTo(const Hostile& row, std::ostream* out) { *out << row.name; }

// Unlike put(), leaves the waiting to the caller, which bounds it.
QCoro::Task<> sendMarkingDone(StorageHttpClient& client, QUrl url, QIODevice* body, Sent& out, bool& done) {
  co_await sendCatching(client, std::move(url), {}, body, 400, out);
  // Reached for an answer and for a caught RequestFailure alike. `out` and `done` belong to the
  // caller and must outlive the task.
  done = true;
}

class StorageClientHostile : public ::testing::TestWithParam<Hostile> {};

// Runs one row: sends `sending` bytes to a peer with the row's reply, waits with a limit of its
// own, then checks memory, outcome, message and whether the part may be sent again.
TEST_P(StorageClientHostile, EndsWithTheRightOutcomeWithinBoundedMemoryAndTime) {
  const Hostile& c = GetParam();
  ScriptedPeer peer([&](int) { return c.reply; });
  // The idle time outlasts the trickle's steps, and the deadline of a row
  // that ends by it: beside the sanitizer suite's other tests this thread
  // once stood still for a second while the body went out. A row that ends
  // by its cap or its answer has ten times the deadline: a whole body at the
  // cap took over a second there.
  const bool endsByDeadline = c.fails == kLate;
  // The first time is the idle limit, the second the least deadline for the whole request. The row
  // that sends twice the floor rate's bytes expects "2 s": its size divided by the rate is more
  // than the 1 s given here and takes its place.
  StorageHttpClient client(10s, endsByDeadline ? 1s : 10s);
  QTemporaryDir dir;
  const QString big = dir.filePath(QStringLiteral("big.bin"));
  {
    // Only sized, not written. The inner scope closes the file before the slice device opens it.
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(c.sending));
  }
  app::FileSliceDevice body(big, 0, QFileInfo(big).size());
  ASSERT_TRUE(body.open(QIODevice::ReadOnly));

  Sent out;
  bool done = false;
  auto task = sendMarkingDone(client, QUrl(peer.url("/p")), &body, out, done);
  // Generous: each row ends in well under a second or by its deadline of a few seconds.
  ASSERT_TRUE(testsupport::waitUntil([&] { return done; }, 30000)) << "still open";

  // Checked for successes too. With a body cap of 1 MiB and a head of 64 KiB the bound is 1638400
  // bytes, so an answer that is read without limit soon passes it.
  EXPECT_LT(client.peakAnswerBytes(), kAnswerMemoryBound);
  if (!c.fails) {
    ASSERT_TRUE(out.answer) << out.failure->describe().toStdString();
    EXPECT_EQ(out.answer->statusCode, c.status);
    EXPECT_EQ(out.answer->body.size(), c.bodySize);
    return;
  }
  // The text after << is evaluated only when the assertion fails, which is when there is an answer
  // to read the status from.
  ASSERT_TRUE(out.failure) << "answered " << out.answer->statusCode;
  EXPECT_EQ(out.failure->kind(), *c.fails) << out.failure->describe().toStdString();
  EXPECT_TRUE(out.failure->message().contains(QLatin1String(c.says), Qt::CaseInsensitive))
      << out.failure->describe().toStdString();
  // Without an answer the part is sent again; a refusal the server meant is kept.
  const auto& carried = out.failure->response();
  // A row's status of 0 stands for a failure that carries no response.
  EXPECT_EQ(carried ? carried->statusCode : 0, c.status);
  EXPECT_EQ(app::RequestFailure::isRetryablePart(std::make_exception_ptr(*out.failure)), !carried);
}

INSTANTIATE_TEST_SUITE_P(Rows, StorageClientHostile, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// An answer read by the letter of HTTP/1.1, the whole of it at once: what
// the client may take as an answer, and nothing else.
struct Strict {
  // Filled in only as far as the answer is valid; readStrictly() hands it out as a whole or not at
  // all.
  int status = 0;
  QByteArray reason;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
};

// A second reader to measure the client against. It has all bytes at hand, so it needs no states:
// it walks once through the text and returns nullopt at the first thing HTTP/1.1 or the client's
// limits do not allow.
std::optional<Strict> readStrictly(const QByteArray& wire) {
  static const QRegularExpression statusLine(QStringLiteral("^HTTP/1\\.[01] ([0-9]{3})(?: ([\\t\\x20-\\x7e\\x80-\\xff]*))?$"));
  static const QRegularExpression field(
      QStringLiteral("^([!#$%&'*+.^_`|~0-9A-Za-z-]+):[ \\t]*((?:[\\t\\x20-\\x7e\\x80-\\xff]*[\\x21-\\x7e\\x80-\\xff])?)[ \\t]*$"));
  // Blanks after the size are allowed only before an extension: "A ;n=v" matches, "5 " does not.
  static const QRegularExpression chunkLine(QStringLiteral("^([0-9A-Fa-f]+)(?:[ \\t]*;[\\t\\x20-\\x7e\\x80-\\xff]*)?$"));
  static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
  // Latin-1 makes one character of each byte, so `at` is a valid position in both `text` and
  // `wire`.
  const QString text = QString::fromLatin1(wire);
  qsizetype at = 0;
  // Takes the next line and moves `at` behind it. The end is LF with at most one CR before it; any
  // other CR stays in the line and makes the patterns fail. nullopt means that the bytes ran out
  // before the line ended.
  auto line = [&]() -> std::optional<QString> {
    const qsizetype end = text.indexOf(QLatin1Char('\n'), at);
    if (end < 0) return std::nullopt;
    QString l = text.mid(at, end - at);
    at = end + 1;
    if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    return l;
  };
  // Reads header lines up to the empty one. False stands for a malformed line as well as for a
  // head that was cut off. The trailers after the last chunk go through it too.
  auto fields = [&](QList<QPair<QByteArray, QByteArray>>& into) {
    while (true) {
      const std::optional<QString> l = line();
      if (!l) return false;
      if (l->isEmpty()) return true;
      const QRegularExpressionMatch m = field.match(*l);
      if (!m.hasMatch()) return false;
      into.append({m.captured(1).toLatin1(), m.captured(2).toLatin1()});
    }
  };
  Strict out;
  // Each turn reads one status line and its headers. Answers below 200 are passed over, and the
  // headers are cleared so that only the final answer's remain.
  for (int interim = 0;; ++interim) {
    std::optional<QString> l = line();
    while (l && l->isEmpty()) l = line();
    if (!l) return std::nullopt;
    const QRegularExpressionMatch m = statusLine.match(*l);
    if (!m.hasMatch()) return std::nullopt;
    out.status = m.captured(1).toInt();
    out.reason = m.captured(2).toLatin1();
    out.headers.clear();
    // 101 is refused although it is in range: nobody asked for a change of protocol.
    if (out.status < 100 || out.status > 599 || out.status == 101 || !fields(out.headers)) return std::nullopt;
    if (out.status >= 200) break;
    // `interim` counts from 0, so exactly kMaxInterimAnswers of them may come first and the next
    // one is refused.
    if (interim == HttpExchange::kMaxInterimAnswers) return std::nullopt;
  }
  // These two have no body whatever their headers say, so this comes before any look at the
  // framing.
  if (out.status == 204 || out.status == 304) return out;
  QStringList codings;
  QList<qint64> lengths;
  for (const auto& [name, value] : out.headers) {
    if (name.toLower() == "transfer-encoding") {
      // The codings of repeated headers and of one comma-separated list are gathered alike. Empty
      // items are dropped, so "chunked," still counts as chunked alone.
      for (const QString& item : QString::fromLatin1(value).split(QLatin1Char(','))) {
        if (!item.trimmed().isEmpty()) codings << item.trimmed().toLower();
      }
    }
    if (name.toLower() == "content-length") {
      if (!digits.match(QString::fromLatin1(value)).hasMatch()) return std::nullopt;
      // Twelve digits fit a qint64 with room to spare. A longer number is not converted but set
      // just above the cap, which gets it refused below.
      lengths << (value.size() > 12 ? HttpExchange::kMaxBodyBytes + 1 : value.toLongLong());
    }
  }
  if (!codings.isEmpty()) {
    // Chunked has to be the only coding, and a length beside it is refused, since the two could
    // disagree about where the body ends.
    if (codings != QStringList{QStringLiteral("chunked")} || !lengths.isEmpty()) return std::nullopt;
    while (true) {
      const std::optional<QString> l = line();
      if (!l) return std::nullopt;
      const QRegularExpressionMatch m = chunkLine.match(*l);
      if (!m.hasMatch()) return std::nullopt;
      QString hex = m.captured(1);
      while (hex.size() > 1 && hex.startsWith(QLatin1Char('0'))) hex.remove(0, 1);
      // With leading zeros gone, 0005 becomes 5, while a lone 0 is kept. More than eight digits
      // are not converted but count as above the cap.
      const qint64 size = hex.size() > 8 ? HttpExchange::kMaxBodyBytes + 1 : hex.toLongLong(nullptr, 16);
      // Tested before the data is looked at, so a huge size is refused for what it claims. The sum
      // cannot overflow, as `size` is below 2^32 here.
      if (out.body.size() + size > HttpExchange::kMaxBodyBytes) return std::nullopt;
      // The last chunk. Its trailers must be well formed, but they are not added to the headers.
      if (size == 0) {
        QList<QPair<QByteArray, QByteArray>> trailers;
        return fields(trailers) ? std::optional(out) : std::nullopt;
      }
      if (text.size() - at < size) return std::nullopt;
      out.body += wire.mid(at, size);
      at += size;
      // The data must be followed directly by a line end; anything else means that the size was
      // wrong.
      const std::optional<QString> end = line();
      if (!end || !end->isEmpty()) return std::nullopt;
    }
  }
  // With neither chunks nor a length the body is all that follows, because the peer closes behind
  // its answer.
  if (lengths.isEmpty()) {
    out.body = wire.mid(at);
  } else {
    // Repeated lengths are accepted as long as they agree: the search looks for two neighbours
    // that differ.
    if (std::adjacent_find(lengths.begin(), lengths.end(), std::not_equal_to<>()) != lengths.end()) return std::nullopt;
    // A body shorter than its length was cut off. Bytes beyond the length are no error and are
    // left out.
    if (lengths.first() > HttpExchange::kMaxBodyBytes || wire.size() - at < lengths.first()) return std::nullopt;
    out.body = wire.mid(at, lengths.first());
  }
  // Matters for the body that runs up to the close, the one way here without an earlier check of
  // its size.
  if (out.body.size() > HttpExchange::kMaxBodyBytes) return std::nullopt;
  return out;
}

// Well-formed answers of each framing, to be mutated.
const std::vector<QByteArray> kSeeds = {
    "HTTP/1.1 200 OK\r\nETag: \"e1\"\r\nContent-Length: 5\r\n\r\nhello",
    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;x=y\r\nwiki\r\n5\r\npedia\r\n0\r\nX-T: 1\r\n\r\n",
    "HTTP/1.0 200 OK\r\nETag: e2\r\n\r\nall of it",
    "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 Fine\r\nETag: \"a\"\r\nContent-Length: 0\r\n\r\n",
    "HTTP/1.1 204 No Content\r\nETag: \"n\"\r\n\r\n",
    "HTTP/1.1 403 Forbidden\r\nContent-Type: text/xml\r\nContent-Length: 12\r\n\r\n<Error></Er>",
};

// One to three byte-level changes, weighted to the bytes a parser decides on.
QByteArray mutate(QByteArray answer, QRandomGenerator& random) {
  // The length is spelled out because the first byte is a NUL, where a C string would end.
  static const QByteArray kTelling("\0\r\n \t:;,0x+-aAfF7\x7f\x80\xff", 20);
  const int changes = 1 + int(random.bounded(3));
  // A truncation at position 0 leaves nothing to pick a place in, so the changes stop there.
  for (int i = 0; i < changes && !answer.isEmpty(); ++i) {
    const qsizetype at = random.bounded(int(answer.size()));
    // About half the changes draw from the table, the others from all 256 values.
    const char byte = random.bounded(2) ? kTelling.at(random.bounded(int(kTelling.size()))) : char(random.bounded(256));
    // The five changes are equally likely: replace a byte, insert one, remove one, repeat a run of
    // up to eight, or cut the rest off.
    switch (random.bounded(5)) {
      case 0: answer[at] = byte; break;
      case 1: answer.insert(at, byte); break;
      case 2: answer.remove(at, 1); break;
      case 3: answer.insert(at, answer.mid(at, 1 + random.bounded(8))); break;
      default: answer.truncate(at); break;
    }
  }
  return answer;
}

// Sends mutated answers to the client and gives the same bytes to readStrictly(). The two must
// agree both ways: the client takes nothing that the strict reader refuses, and refuses nothing
// that it takes.
TEST(StorageClientMutatedAnswers, NoAnswerComesOfBytesAStrictReaderRefuses) {
  constexpr int kRounds = 3000;
  // A fixed seed gives the same mutations on each run, so a failing round can be repeated by its
  // number.
  QRandomGenerator random(20240611);
  QByteArray wire;
  // `wire` is captured by reference and read when a request comes in, so one peer serves all
  // rounds. It closes after each answer, so a truncated one ends instead of waiting for the idle
  // time.
  ScriptedPeer peer([&](int) { return reply(wire); });
  int taken = 0;
  for (int round = 0; round < kRounds; ++round) {
    // The six seeds take turns, 500 rounds each.
    wire = mutate(kSeeds[round % kSeeds.size()], random);
    const std::optional<Strict> strict = readStrictly(wire);
    // A new client has no kept connection, and a failure on a new connection is not retried. The
    // count of requests at the end relies on that.
    StorageHttpClient client(5s);
    QBuffer body;
    body.setData("payload");
    body.open(QIODevice::ReadOnly);
    // Every status is an answer here, so a refusal can only be the parser's.
    const Sent sent = put(client, peer.url("/p"), &body, {}, 600);
    // Control and high bytes are percent-encoded so that a failing answer can be read in the log.
    const std::string shown = QString::fromLatin1(wire.toPercentEncoding(" :;,/\"=<>")).toStdString();
    ASSERT_EQ(bool(sent.answer), bool(strict))
        << "round " << round << ": " << shown << "\n"
        << (sent.failure ? sent.failure->describe().toStdString() : "taken by the client");
    // Both refused, which is agreement; there is nothing further to compare.
    if (!strict) continue;
    ++taken;
    EXPECT_EQ(sent.answer->statusCode, strict->status) << shown;
    // The client decodes the reason as UTF-8, so the strict reader's raw bytes are decoded the
    // same way before the comparison.
    EXPECT_EQ(sent.answer->statusMessage, QString::fromUtf8(strict->reason)) << shown;
    EXPECT_EQ(sent.answer->headers, strict->headers) << shown;
    EXPECT_EQ(sent.answer->body, strict->body) << shown;
  }
  // One request per round: none was sent twice, and none failed before it reached the peer.
  EXPECT_EQ(peer.received.size(), kRounds);
  // The mutations leave enough answers whole for the agreement to mean something.
  EXPECT_GT(taken, kRounds / 10) << taken;
}

}  // namespace
