/*
 * Runs a streaming POST against a scripted local server that cuts, stalls, trickles or floods its
 * answer, and checks the text handed on and how the read ends. A test gives the server its script,
 * builds a request, and lets signal handlers gather pieces and the final outcome in a record. The
 * timeout tests drive the post by hand on a virtual clock, while the framing and error tests wait
 * for the whole run. The outcome keeps three things apart: the HTTP status, whether the transfer
 * failed, and whether text is missing.
 */
#include "TransportTestKit.h"

#include "services/StreamingPost.h"

#include <QNetworkProxy>
#include <QThread>

namespace {

using app::StreamingPost;
using Error = app::StreamingPost::Error;
using testsupport::HostileServer;
using namespace std::chrono_literals;

class StreamingPostHostileTest : public transporttests::TransportTest {
 protected:
  // Counts ends instead of noting one, so a post that reports its end twice fails a test that
  // expects exactly 1.
  struct Seen {
    QString text;
    StreamingPost::Outcome outcome;
    int ends = 0;
    int pieces = 0;
    qsizetype largestPiece = 0;
  };

  // The full server URL stands in the path, since the shared client's base URL doesn't lead to
  // this server.
  StreamingPost::Request request() const {
    StreamingPost::Request r;
    r.path = server.url(QStringLiteral("/stream"));
    r.withToken = false;
    r.json = QJsonObject{{"prompt", "p"}};
    return r;
  }

  // The handlers keep a reference to the record, so it must stay in place for as long as the post
  // can still emit.
  static void watch(StreamingPost& post, Seen& seen) {
    QObject::connect(&post, &StreamingPost::textReceived, [&seen](const QString& piece) {
      seen.text += piece;
      ++seen.pieces;
      seen.largestPiece = std::max(seen.largestPiece, piece.size());
    });
    QObject::connect(&post, &StreamingPost::ended, [&seen](const StreamingPost::Outcome& outcome) {
      seen.outcome = outcome;
      ++seen.ends;
    });
  }

  // Events are drained after the run has finished, so that a late second end or a stray piece is
  // still counted before the record is returned.
  Seen read(StreamingPost::Request r) {
    StreamingPost post(api(), std::move(r));
    Seen seen;
    watch(post, seen);
    QCoro::waitFor(post.run());
    testsupport::drainEvents();
    return seen;
  }

  // Gives the head alone. Whatever follows it in a script must carry its own chunk framing.
  static QByteArray chunked(const QByteArray& contentType = "text/plain; charset=utf-8") {
    return HostileServer::head(200, contentType, "Transfer-Encoding: chunked");
  }
};

// Each script names its head, its first bytes, an optional source of more, and whether the server
// then closes. Text that arrived before a break is still handed on: after "5\r\nab" the chunk
// promised five bytes and brought two, so the reader gets "ab" and then a transport error marked
// as cut. The status stays 200 because the head had already been read.
TEST_F(StreamingPostHostileTest, AnAnswerIsWholeOnlyWhenItsFramingSaysSo) {
  struct Row {
    const char* name;
    HostileServer::Script script;
    bool whole;
    QString text;  // handed on before the end
  };
  const QByteArray plain = "text/plain";
  // An answer with neither a length nor chunks counts as cut even though HTTP lets a close end it:
  // nothing tells a finished body from a broken connection.
  const std::vector<Row> rows = {
      {"chunked, ended by its last chunk",
       {chunked(), HostileServer::chunk("ab") + HostileServer::chunk("c") + HostileServer::lastChunk()}, true, "abc"},
      {"chunked, with trailers", {chunked(), HostileServer::chunk("abc") + "0\r\nX-Trace: 1\r\n\r\n"}, true, "abc"},
      {"sized, all of its length", {HostileServer::head(200, plain, "Content-Length: 3"), "abc"}, true, "abc"},
      {"chunked, closed after a whole chunk", {chunked(), HostileServer::chunk("abc"), {}, true}, false, "abc"},
      {"chunked, closed inside a chunk", {chunked(), "5\r\nab", {}, true}, false, "ab"},
      {"chunked, closed before the last chunk's empty line", {chunked(), HostileServer::chunk("abc") + "0\r\n", {}, true},
       false, "abc"},
      {"sized, closed short of its length", {HostileServer::head(200, plain, "Content-Length: 10"), "abc", {}, true},
       false, "abc"},
      {"no framing, ended by the close", {HostileServer::head(200, plain, {}), "abc", {}, true}, false, "abc"},
      {"a chunk size that is not hex", {chunked(), HostileServer::chunk("ab") + "zz\r\n", {}, true}, false, "ab"},
  };
  for (const Row& row : rows) {
    server.serve(row.script);
    const Seen seen = read(request());
    EXPECT_EQ(seen.ends, 1) << row.name;
    EXPECT_EQ(seen.text, row.text) << row.name;
    if (row.whole) {
      EXPECT_TRUE(seen.outcome.ok()) << row.name << ": " << seen.outcome.message.toStdString();
      EXPECT_FALSE(seen.outcome.cut) << row.name;
    } else {
      EXPECT_EQ(seen.outcome.error, Error::transport) << row.name;
      EXPECT_TRUE(seen.outcome.cut) << row.name;
    }
    EXPECT_EQ(seen.outcome.status, 200) << row.name;
  }
}

TEST_F(StreamingPostHostileTest, AStreamCutRightAfterItsLastPieceIsNeverReportedWhole) {
  // The close follows the last piece at once, as a broken connection does.
  server.serve({chunked("text/event-stream"),
                HostileServer::chunk("data: {\"text\":\"Hello\"}\n\n") + HostileServer::chunk("data: {\"text\":\" world\"}\n\n"),
                {},
                true});
  int whole = 0;
  int cut = 0;
  // The last piece and the close race each other, so one pass proves little. Each of the 200 runs
  // must both report the cut and deliver the last piece in full, so neither side of the race may
  // win at the other's cost.
  for (int run = 0; run < 200; ++run) {
    const Seen seen = read(request());
    if (seen.outcome.ok()) ++whole;
    if (seen.outcome.error == Error::transport && seen.outcome.cut && seen.text.endsWith("world\"}\n\n")) ++cut;
  }
  EXPECT_EQ(whole, 0);
  EXPECT_EQ(cut, 200);
}

// Keep-alive bytes are handed on as text, yet they don't restart the idle time. With a limit of
// 120 s, a ping in each of the first 119 seconds leaves the post open, and the next second ends it
// as idle although the latest ping is one second old.
TEST_F(StreamingPostHostileTest, KeepAliveBytesDoNotHoldAReadOpen) {
  struct Row {
    const char* name;
    QByteArray contentType;
    QByteArray first;
    QByteArray keepAlive;
  };
  const std::vector<Row> rows = {
      {"event-stream comments", "text/event-stream", "data: {\"text\":\"Hi\"}\n\n", ": ping\n\n"},
      {"a space at a time", "text/plain; charset=utf-8", "Hi", " "},
  };
  for (const Row& row : rows) {
    // Declared before the post, so it is destroyed after it and the post never outlives the clock
    // it runs on. Each row gets a new one.
    transporttests::InstalledClock installed;
    server.serve({chunked(row.contentType), HostileServer::chunk(row.first)});
    auto r = request();
    r.idleTimeout = 120s;
    StreamingPost post(api(), r);
    Seen seen;
    watch(post, seen);
    post.start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return seen.text == row.first; })) << row.name;
    for (int second = 1; second < 120; ++second) {
      const qsizetype before = seen.text.size();
      installed.clock.advance(1s);
      server.write(HostileServer::chunk(row.keepAlive));
      // The clock may move on only after the bytes of this second have arrived. Otherwise several
      // pings could land together and the steps would no longer show one ping a second.
      ASSERT_TRUE(testsupport::waitUntil([&] { return seen.text.size() > before || seen.ends > 0; })) << row.name;
    }
    EXPECT_EQ(seen.ends, 0) << row.name << " ended after " << seen.outcome.message.toStdString();
    installed.clock.advance(1s);
    // The result is not checked here, so that the expectations below can name the row if the end
    // doesn't come.
    testsupport::waitUntil([&] { return seen.ends > 0; }, 2000);
    EXPECT_EQ(seen.ends, 1) << row.name;
    EXPECT_EQ(seen.outcome.error, Error::idleTimeout) << row.name;
    EXPECT_TRUE(seen.outcome.cut) << row.name;
  }
}

// Real text restarts the idle time, so only the total limit can end this read. Nine steps of one
// minute bring nine more letters, ten in all, and the post is still open. The tenth minute reaches
// the deadline of 10 minutes while the silence has lasted one minute, half the idle limit.
TEST_F(StreamingPostHostileTest, TextThatTricklesEndsByTheWholeDeadline) {
  transporttests::InstalledClock installed;
  server.serve({chunked(), HostileServer::chunk("a")});
  auto r = request();
  r.idleTimeout = 120s;
  r.deadline = 10min;
  StreamingPost post(api(), r);
  Seen seen;
  watch(post, seen);
  post.start();
  ASSERT_TRUE(testsupport::waitUntil([&] { return seen.text == "a"; }));
  // A word a minute: never quiet for the idle time.
  for (int minute = 1; minute < 10; ++minute) {
    installed.clock.advance(1min);
    server.write(HostileServer::chunk("b"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return seen.text.size() == minute + 1 || seen.ends > 0; }));
  }
  EXPECT_EQ(seen.ends, 0);
  installed.clock.advance(1min);
  testsupport::waitUntil([&] { return seen.ends > 0; }, 2000);
  EXPECT_EQ(seen.ends, 1);
  EXPECT_EQ(seen.outcome.error, Error::deadline);
}

// The server never runs out, so memory stays bounded only if the post stops reading while its
// consumer is busy. The pause of 400 ms gives the answer time to pile up; a post that buffered it
// all would then hand on one huge piece, which the limit of 512 KiB on the largest piece would
// catch.
TEST_F(StreamingPostHostileTest, ABusyReaderHoldsNoMoreThanAWindowOfAnEndlessAnswer) {
  const QByteArray piece = HostileServer::chunk(QByteArray(64 * 1024, 'x'));
  server.serve({chunked(), {}, [piece](qint64) { return piece; }});
  auto r = request();
  r.maxBytes = qint64(1) << 40;  // the cap is not what stops it here
  StreamingPost post(api(), r);
  Seen seen;
  watch(post, seen);
  bool slept = false;
  // Connected after the recording handler, and Qt calls handlers in the order of connection, so
  // the text already includes the current piece here. Past 16 MiB the abort comes from inside the
  // signal, so the post must bear being stopped while it is emitting.
  QObject::connect(&post, &StreamingPost::textReceived, &post, [&] {
    // The window thread is busy: the answer must wait in the kernel, not in our memory.
    if (!slept) QThread::msleep(400);
    slept = true;
    if (seen.text.size() > 16 * 1024 * 1024) {
      seen.text.clear();
      post.abort();
    }
  });
  QCoro::waitFor(post.run());
  EXPECT_EQ(seen.outcome.error, Error::aborted);
  EXPECT_LE(seen.largestPiece, 512 * 1024);
}

// A 500 answer counts as ok because the transfer itself did not fail; callers must look at the
// status as well. The body is 15 pieces of 1 MiB, the text stops exactly at the cap, and the cut
// flag alone tells that more was there.
TEST_F(StreamingPostHostileTest, AnErrorAnswerIsReadOnlyUpToItsCap) {
  constexpr qint64 kBody = 15 * 1024 * 1024;
  const QByteArray piece(1024 * 1024, 'e');
  server.serve({HostileServer::head(500, "text/plain", "Content-Length: " + QByteArray::number(kBody)), {},
                [piece](qint64 n) { return n < kBody / piece.size() ? piece : QByteArray(); }});
  const Seen seen = read(request());
  EXPECT_TRUE(seen.outcome.ok()) << seen.outcome.message.toStdString();
  EXPECT_EQ(seen.outcome.status, 500);
  EXPECT_EQ(seen.text.size(), StreamingPost::kMaxErrorBytes);
  EXPECT_TRUE(seen.outcome.cut);
}

TEST_F(StreamingPostHostileTest, APlainRequestGoesThroughTheProxyQtWouldUse) {
  server.serve({HostileServer::head(200, "text/plain", "Content-Length: 2"), "ok"});
  QNetworkAccessManager& network = api().httpClient().network();
  // The hostile server plays the proxy here. The request names port 9, so it can reach this server
  // only if the post takes over the proxy set on the network manager.
  network.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), server.port()));
  auto r = request();
  r.path = QStringLiteral("http://127.0.0.1:9/answer?q=1");
  const Seen seen = read(r);
  // The client is shared by the whole suite, so the proxy is put back before any assertion can
  // leave the test early.
  network.setProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
  EXPECT_TRUE(seen.outcome.ok()) << seen.outcome.message.toStdString();
  EXPECT_EQ(seen.text, "ok");
  ASSERT_EQ(server.requests().size(), 1);
  // A proxy needs the absolute URL in the request line; a bare path would mean the post spoke to
  // it as if it were the target.
  EXPECT_TRUE(server.requests()[0].startsWith("POST http://127.0.0.1:9/answer?q=1 HTTP/1.1\r\n"))
      << server.requests()[0].left(80).toStdString();
  EXPECT_TRUE(server.requests()[0].endsWith("\r\n\r\n{\"prompt\":\"p\"}"));
}

}  // namespace
