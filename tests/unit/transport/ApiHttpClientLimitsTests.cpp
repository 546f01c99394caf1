/*
 * Runs the HTTP client against a local server that sends too much, too slowly or nothing, and
 * checks how the request ends. A test scripts the server with a head, first bytes and an optional
 * generator of further pieces, then starts fetchInto() and keeps its task. The test turns the
 * event loop until `ended` holds a response or a failure. Both fields still empty means that the
 * caller was not resumed, which some tests demand. The same holds for answers whose JSON is
 * decoded on the thread pool.
 */
#include "TransportTestKit.h"

#include "services/ApiHttpClient.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

namespace {

using app::ApiHttpClient;
using app::ApiRequest;
using app::ApiResponse;
using app::RequestFailure;
using testsupport::HostileServer;
using namespace std::chrono_literals;

// Far more than any cap of the client: past this the server stops, and the test fails.
constexpr qint64 kRunaway = 512LL * 1024 * 1024;

class ApiHttpClientLimitsTest : public ::testing::Test {
 protected:
  // At most one of the two is set, and neither while the request is out.
  struct Ended {
    std::optional<ApiResponse> response;
    std::optional<RequestFailure> failure;
  };

  // Turns both ways a request can end into plain values, so a test can look at them without a try
  // block. `client` and `ended` are held by reference across the await and must live as long as
  // the coroutine may still be resumed; the request is taken by value and lives in the frame.
  static QCoro::Task<> fetchInto(ApiHttpClient& client, ApiRequest request, Ended& ended) {
    try {
      ended.response = co_await client.fetch(std::move(request));
    } catch (const RequestFailure& failure) {
      ended.failure = failure;
    }
  }

  // Starts the request; the test drives it to its end.
  QCoro::Task<> start(Ended& ended, ApiRequest request = {}) {
    // The path is filled in only when the caller gave none, so start(ended) alone makes a usable
    // request.
    if (request.path.isEmpty()) request.path = QStringLiteral("/files/1");
    return fetchInto(client, std::move(request), ended);
  }

  // Declared before the client, which is built from the server's address.
  HostileServer server;
  ApiHttpClient client{server.url(QString())};
};

// The cap must hold however the body is framed: in chunks, without a length until the connection
// closes, or with an announced length of 9000000000 bytes.
TEST_F(ApiHttpClientLimitsTest, AnEndlessAnswerFailsAtTheDefaultCap) {
  struct Row {
    const char* name;
    QByteArray head;
    QByteArray first;
    QByteArray piece;
  };
  // Spaces after "[" are valid JSON whitespace, so the body does not turn malformed as it grows
  // and its size is what has to end it.
  const QByteArray megabyte(1024 * 1024, ' ');
  const std::vector<Row> rows = {
      {"chunked", HostileServer::head(200, "application/json", "Transfer-Encoding: chunked"), HostileServer::chunk("["),
       HostileServer::chunk(megabyte)},
      {"ended by the close", HostileServer::head(200, "application/json", {}), "[", megabyte},
      {"a length far past the cap", HostileServer::head(200, "application/json", "Content-Length: 9000000000"), "[",
       megabyte},
  };
  for (const Row& row : rows) {
    HostileServer endlessServer;
    // An empty piece ends the body. Past kRunaway the generator returns one, so a client without a
    // cap ends with some other result instead of filling memory.
    endlessServer.serve({row.head, row.first, [&endlessServer, piece = row.piece](qint64) {
                           return endlessServer.bytesSent() > kRunaway ? QByteArray() : piece;
                         }});
    ApiHttpClient endlessClient(endlessServer.url(QString()));
    Ended ended;
    ApiRequest request;
    request.path = QStringLiteral("/files/1");
    auto task = fetchInto(endlessClient, request, ended);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ended.response || ended.failure; }, 60000)) << row.name;
    // The response is read in the message only when there is no failure, and then it is set,
    // because the wait above ended on one of the two.
    ASSERT_TRUE(ended.failure) << row.name << ": answered " << ended.response->statusCode << " "
                               << QJsonDocument::fromVariant(ended.response->data.toVariant()).toJson().left(200).toStdString();
    // The text tells the cap from other failures, such as a dropped connection or a timeout.
    EXPECT_TRUE(ended.failure->message().contains("larger than")) << row.name << ": " << ended.failure->message().toStdString();
  }
}

// The bytes are counted where they arrive: nothing reads far ahead of the cap
// (Qt's HTTP thread used to take hundreds of MiB before the abort landed).
TEST_F(ApiHttpClientLimitsTest, AnEndlessChunkedAnswerHoldsNoMoreThanTheCap) {
  server.serve({HostileServer::head(200, "application/json", "Transfer-Encoding: chunked"), HostileServer::chunk("["),
                [this, piece = HostileServer::chunk(QByteArray(1024 * 1024, ' '))](qint64) {
                  return server.bytesSent() > kRunaway ? QByteArray() : piece;
                }});
  Ended ended;
  auto task = start(ended);
  ASSERT_TRUE(testsupport::waitUntil([&] { return ended.response || ended.failure; }, 60000));
  ASSERT_TRUE(ended.failure);
  // bytesSent() is the server's count and can run ahead of what the client has read, by whatever
  // sits in buffers between them. The bound is therefore twice the cap and not the cap itself.
  EXPECT_LT(server.bytesSent(), ApiHttpClient::kDefaultMaxResponseBytes * 2);
}

TEST_F(ApiHttpClientLimitsTest, ARequestWithoutADeadlineOfItsOwnEndsByTheDefaultOnTheAppClock) {
  struct Row {
    const char* name;
    int byteEveryMs;  // 0: nothing after the head
  };
  // The second row shows that arriving bytes do not put the deadline off: it covers the whole
  // request, not the pause between two reads.
  const std::vector<Row> rows = {{"a stall after the head", 0}, {"a byte every 50 ms", 50}};
  for (const Row& row : rows) {
    // A fresh clock for each row, installed before the row's client exists and removed after it is
    // gone.
    transporttests::InstalledClock time;
    HostileServer slowServer;
    slowServer.serve({HostileServer::head(200, "application/json", "Transfer-Encoding: chunked"), HostileServer::chunk("[")});
    ApiHttpClient slowClient(slowServer.url(QString()));
    QTimer trickle;
    QObject::connect(&trickle, &QTimer::timeout, [&slowServer] { slowServer.write(HostileServer::chunk(" ")); });
    // Zero must leave the timer stopped, since start(0) would fire on each turn of the loop.
    if (row.byteEveryMs) trickle.start(row.byteEveryMs);
    Ended ended;
    ApiRequest request;
    request.path = QStringLiteral("/files/1");
    auto task = fetchInto(slowClient, request, ended);
    // Time is advanced only once the server has the request; before that the client might not have
    // started its deadline.
    ASSERT_TRUE(slowServer.waitForRequests(1)) << row.name;
    // Real time alone never ends it; virtual time just short of the deadline neither.
    testsupport::waitUntil([] { return false; }, 300);
    time.clock.advance(ApiHttpClient::kDefaultTimeout - 1s);
    // A condition that stays false makes waitUntil() a plain wait that keeps the event loop
    // turning.
    testsupport::waitUntil([] { return false; }, 100);
    EXPECT_FALSE(ended.response || ended.failure) << row.name;
    // One second short plus two seconds puts the clock one second past the deadline.
    time.clock.advance(2s);
    EXPECT_TRUE(testsupport::waitUntil([&] { return ended.response || ended.failure; }, 5000)) << row.name;
    EXPECT_TRUE(ended.failure.has_value()) << row.name;
    // Skips the check of the kind when there is no failure to read it from, and still lets the
    // next row run.
    if (!ended.failure) continue;
    EXPECT_EQ(ended.failure->kind(), RequestFailure::Kind::receiveTimeout) << row.name;
  }
}

TEST_F(ApiHttpClientLimitsTest, ALongErrorBodyLeavesTheStatusAlone) {
  // Fifteen whole pieces of 1 MiB: the generator answers n = 0..14 and then returns an empty
  // piece, so the body matches its announced length exactly.
  constexpr qint64 kBody = 15 * 1024 * 1024;
  const QByteArray piece(1024 * 1024, 'e');
  server.serve({HostileServer::head(500, "application/json", "Content-Length: " + QByteArray::number(kBody)), {},
                [piece](qint64 n) { return n < kBody / piece.size() ? piece : QByteArray(); }});
  Ended ended;
  auto task = start(ended);
  ASSERT_TRUE(testsupport::waitUntil([&] { return ended.response || ended.failure; }, 30000));
  // An error status is a response to the caller, not a failure. A long body that is not JSON must
  // not change that; it merely leaves the data empty.
  ASSERT_TRUE(ended.response) << ended.failure->message().toStdString();
  EXPECT_EQ(ended.response->statusCode, 500);
  EXPECT_TRUE(ended.response->data.isNull() || ended.response->data.isUndefined());
}

TEST_F(ApiHttpClientLimitsTest, AShortErrorBodyAndAWholeAnswerAreRead) {
  // The length is the exact size of the JSON text, 20 bytes; a larger number would leave the
  // client waiting for the rest.
  server.serve({HostileServer::head(404, "application/json", "Content-Length: 20"), R"({"message":"absent"})"});
  Ended ended;
  auto task = start(ended);
  ASSERT_TRUE(testsupport::waitUntil([&] { return ended.response || ended.failure; }));
  ASSERT_TRUE(ended.response);
  EXPECT_EQ(ended.response->statusCode, 404);
  EXPECT_EQ(ended.response->data.toObject().value("message").toString(), "absent");
}

// Tests that step virtual time wait while a request is out; a client cut off
// with a request out (its frame never resumed) must not leave it counted.
TEST_F(ApiHttpClientLimitsTest, ARequestOfAClientCutOffIsNoLongerCountedAsOut) {
  HostileServer silent;
  // An empty script sends no head, so the request stays out for as long as the client lives.
  silent.serve({});
  // The count is shared by the clients of the process, so the test compares with its value at the
  // start and not with 0.
  const int before = ApiHttpClient::requestsOut();
  {
    auto cutOff = std::make_unique<ApiHttpClient>(silent.url(QString()));
    Ended ended;
    ApiRequest request;
    request.path = QStringLiteral("/files/1");
    auto task = fetchInto(*cutOff, request, ended);
    ASSERT_TRUE(silent.waitForRequests(1));
    EXPECT_EQ(ApiHttpClient::requestsOut(), before + 1);
    // The client goes while fetchInto() is suspended in it. The caller must not be resumed, so
    // both fields stay empty, and the count has to drop without the frame running on.
    cutOff.reset();
    testsupport::drainEvents();
    EXPECT_FALSE(ended.response || ended.failure);
  }
  EXPECT_EQ(ApiHttpClient::requestsOut(), before);
}

// A large answer's text becomes a tree on the pool: the caller's loop keeps
// turning from the answer's last byte to the response hook, which (like the
// caller) still runs on the caller's thread and sees the decoded body.
TEST_F(ApiHttpClientLimitsTest, ALargeAnswerIsDecodedWhileTheCallersLoopRuns) {
  // Two million "0," and a closing "0]" give 2000001 elements in about 4 MB, enough for the decode
  // to take many turns of the loop.
  QByteArray list = "[";
  for (int i = 0; i < 2'000'000; ++i) list += "0,";
  struct Row {
    const char* name;
    QByteArray body;
    bool decodes;
  };
  // The second body breaks at its very last character, so the parser has to walk the whole text
  // before it fails. The failing path is thus as long as the good one.
  const std::vector<Row> rows = {{"a long list", list + "0]", true}, {"a list that breaks at its end", list + "0}", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HostileServer bigServer;
    const QByteArray framing = "Content-Length: " + QByteArray::number(row.body.size());
    // The last byte is held back, so the test knows when the body is complete and the decode can
    // begin.
    bigServer.serve({HostileServer::head(200, "application/json", framing), row.body.chopped(1)});
    int hooks = 0;
    int errors = 0;
    // -1 means that the last byte has not gone yet, and the timer below does not count until then.
    int turnsAfterLastByte = -1;
    ApiHttpClient bigClient(bigServer.url(QString()), {},
                            {nullptr,
                             [&](const ApiRequest&, const ApiResponse& response) {
                               ++hooks;
                               // Checked inside the hook, because the thread it runs on can't be
                               // seen from outside.
                               EXPECT_EQ(QThread::currentThread(), qApp->thread());
                               EXPECT_EQ(response.data.toArray().size(), 2'000'001);
                             },
                             [&](const RequestFailure&) { ++errors; }});
    Ended ended;
    ApiRequest request;
    request.path = QStringLiteral("/files/1");
    request.decodeOffThread = true;
    auto task = fetchInto(bigClient, request, ended);
    ASSERT_TRUE(bigServer.waitForRequests(1));
    // Everything but the last byte is in before it goes.
    testsupport::waitUntil([] { return false; }, 200);
    // A zero timer fires once per turn of the loop. Counting stops at the first hook, so the
    // number covers just the time between the last byte and the end of the decode.
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] {
      if (turnsAfterLastByte >= 0 && hooks + errors == 0) ++turnsAfterLastByte;
    });
    turn.start(0);
    bigServer.write(row.body.right(1));
    turnsAfterLastByte = 0;
    // Waits in an event loop of its own, so the timer keeps firing on this thread until the task
    // is done.
    QCoro::waitFor(task);
    turn.stop();
    // Decoded in the same turn as the last read: a turn or two (what was left
    // to read at most a few dozen); decoded on the pool: thousands.
    EXPECT_GT(turnsAfterLastByte, 100) << "the decode held the caller's thread";
    EXPECT_EQ(hooks, row.decodes ? 1 : 0);
    // The bad list reaches the failure hook once and the response hook not at all, and the caller
    // gets the same failure.
    EXPECT_EQ(errors, row.decodes ? 0 : 1);
    ASSERT_EQ(ended.response.has_value(), row.decodes);
    if (!row.decodes) EXPECT_TRUE(ended.failure->message().startsWith("Malformed JSON body")) << ended.failure->message().toStdString();
  }
}

// Such an answer is still held to its cap where it arrives, and a client cut
// off while one is decoded never resumes its caller.
TEST_F(ApiHttpClientLimitsTest, AnAnswerDecodedOnThePoolKeepsTheCapAndTheCutOff) {
  QByteArray list = "[";
  for (int i = 0; i < 2'000'000; ++i) list += "0,";
  list += "0]";
  const QByteArray framing = "Content-Length: " + QByteArray::number(list.size());
  {
    HostileServer bigServer;
    bigServer.serve({HostileServer::head(200, "application/json", framing), list});
    ApiHttpClient bigClient(bigServer.url(QString()));
    Ended ended;
    ApiRequest request;
    request.path = QStringLiteral("/files/1");
    request.decodeOffThread = true;
    // One byte less than the body: 4000002 for a list of 4000003 bytes.
    request.maxResponseBytes = list.size() - 1;
    auto task = fetchInto(bigClient, request, ended);
    ASSERT_TRUE(testsupport::waitUntil([&] { return ended.response || ended.failure; }, 30000));
    ASSERT_TRUE(ended.failure);
    EXPECT_TRUE(ended.failure->message().contains("larger than")) << ended.failure->message().toStdString();
  }
  HostileServer bigServer;
  bigServer.serve({HostileServer::head(200, "application/json", framing), list});
  // Held by pointer so that the test can destroy it in the middle of a decode.
  auto bigClient = std::make_unique<ApiHttpClient>(bigServer.url(QString()));
  Ended ended;
  ApiRequest request;
  request.path = QStringLiteral("/files/1");
  request.decodeOffThread = true;
  auto task = fetchInto(*bigClient, request, ended);
  // A busy thread in the global pool is the sign that the body is in and its decode has begun.
  ASSERT_TRUE(testsupport::waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() > 0; }, 30000));
  bigClient.reset();
  // The decode is allowed to finish, and the loop then turns for 100 ms, so a result posted back
  // to this thread would have arrived. Without both steps the check below could pass just because
  // nothing had come yet.
  QThreadPool::globalInstance()->waitForDone();
  testsupport::waitUntil([] { return false; }, 100);
  EXPECT_FALSE(ended.response || ended.failure);
}

}  // namespace
