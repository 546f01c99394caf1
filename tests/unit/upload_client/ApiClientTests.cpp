/*
 * Tests the upload API client and its presigned URL manager over real HTTP on the local machine.
 * One group talks to a fake service and compares the service's request log with the exact list of
 * expected requests; the other feeds the client one raw canned answer per case and checks the
 * resulting error text. The client's routes are coroutines, which the tests mostly run to their
 * end with await(). The client has to be configured with a base URL and a token before it sends
 * anything, and the manager needs the ids from the init answer before it can hand out part URLs.
 */
#include "FakeService.h"
#include "InstantSecureStore.h"
#include "TestWait.h"

#include "runner/support/RunnerSettings.h"
#include "runner/upload/MacNativeApiClient.h"
#include "runner/upload/MacPresignedUrlManager.h"

#include "platform/secure_store/SecureStore.h"
#include "timing/VirtualClock.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

using runner::MacNativeApiClient;
using runner::MacNativeApiError;
using Kind = runner::MacNativeApiError::Kind;

namespace {

using MemorySecureStore = testsupport::InstantSecureStore;

// Runs a local event loop until the task has finished, so network replies are still handled while
// the test appears to block. It takes an rvalue because a QCoro task can be moved but not copied.
template <typename T>
T await(QCoro::Task<T>&& task) {
  return QCoro::waitFor(std::move(task));
}

class ApiClientTest : public testsupport::FakeServiceTest {
 protected:
  // The client is built from the settings and the keychain, so both are declared before it and are
  // destroyed after it.
  runner::RunnerSettings settings;
  MemorySecureStore keychain;
  MacNativeApiClient client{settings, keychain};

  // Called by the tests themselves, not in a SetUp, so that a test can also start with an
  // unconfigured client.
  void configure() { client.configure(service().apiBaseUrl(), QStringLiteral("demo-token")); }

  // method, path, bearer and JSON body of each request the service saw.
  QStringList seen() {
    QStringList out;
    for (const QJsonValue& v : service().requests()) {
      const QJsonObject r = v.toObject();
      const QString body = r.value("body").toString();
      // The separators are written even when a field is empty. A request with neither bearer nor
      // body therefore ends in two spaces, as the expected part uploads do.
      out.append(r.value("method").toString() + " " + r.value("path").toString() + " " +
                 r.value("headers").toObject().value("Authorization").toString() + " " + body);
    }
    return out;
  }
};

// Uninstalls the clock in its destructor, so an ASSERT that leaves the test early does not leave a
// dangling pointer behind.
struct InstalledClock {
  timing::VirtualClock clock;
  InstalledClock() { timing::Clock::setCurrent(&clock); }
  ~InstalledClock() { timing::Clock::setCurrent(nullptr); }
};

// Runs init, part URLs, part uploads, pulse and finalize in the order a real upload needs, then
// aborts a second upload. The request log is compared as a whole at the end, so an extra, missing
// or reordered request fails the test.
TEST_F(ApiClientTest, RunsAMultipartUploadAgainstTheServiceAndSendsExactlyTheRoutesRequests) {
  InstalledClock installed;
  timing::VirtualClock& clock = installed.clock;
  configure();
  ASSERT_TRUE(client.isConfigured());

  // Ids are of the service's form (others are refused before any route is built).
  const QString team = QStringLiteral("team_a-1");
  auto init = await(client.initializeMultipartUpload(team, "folder_1", "video/mp4", QString("multipart-upload-screen-macos")));
  // The streamed std::get runs only when the assertion fails, which is when the variant does hold
  // the error.
  ASSERT_TRUE(std::holds_alternative<runner::MacMultipartInitResponse>(init))
      << std::get<MacNativeApiError>(init).description().toStdString();
  const auto ids = std::get<runner::MacMultipartInitResponse>(init);
  EXPECT_TRUE(ids.fileId.startsWith("file_"));

  runner::MacPresignedUrlManager urls(client);
  // The manager builds its requests from these ids, so this has to come after init and before the
  // first getUrl.
  urls.configure(team, "folder_1", ids.fileId, ids.uploadId, "video/mp4");
  const auto first = await(urls.getUrl(1));
  ASSERT_TRUE(std::holds_alternative<QString>(first));
  clock.advance(std::chrono::seconds(3299));  // 301 s left: still reused
  // With 301 s left after 3299 s, a URL counts as valid for 3600 s. The equal string shows the
  // reuse, and the log below has no entry for this call.
  EXPECT_EQ(std::get<QString>(await(urls.getUrl(1))), std::get<QString>(first));
  // Fetched 3299 s after part 1, so its own lifetime starts later and the next step does not make
  // it stale.
  const auto second = await(urls.getUrl(2));
  ASSERT_TRUE(std::holds_alternative<QString>(second));
  // From 300 s left on, the part's URL is fetched again; the older one stays usable here.
  clock.advance(std::chrono::seconds(1));
  const auto refetched = await(urls.getUrl(1));
  ASSERT_TRUE(std::holds_alternative<QString>(refetched));
  // The service issues a new URL on each fetch, so a different string proves that the old one was
  // not handed out again.
  EXPECT_NE(std::get<QString>(refetched), std::get<QString>(first));

  // The parts go to their presigned URLs (no bearer), then pulse and finalize.
  for (const auto& [url, bytes] : {std::pair{std::get<QString>(first), QByteArray(70000, 'a')},
                                   std::pair{std::get<QString>(second), QByteArray("tail")}}) {
    // Part 1 is sent to its first URL, not to the refetched one, so the log must show the path of
    // `first`.
    EXPECT_EQ(service().request("PUT", url, bytes).status, 200);
  }
  // For pulse, finalize and abort the result is an optional error, and nullopt means success.
  EXPECT_EQ(await(client.pulseMultipartUpload(team, "folder_1", ids.fileId)), std::nullopt);
  EXPECT_EQ(await(client.finalizeMultipartUpload(team, "folder_1", ids.fileId, ids.uploadId, "Meeting.mp4", "video/mp4")),
            std::nullopt);
  // Reads back what the service put together: 70000 bytes and then 4, in part order. The expected
  // list has no line for this request, so the log leaves control requests out.
  const auto assembled = service().request("GET", "/__control/multipart/" + ids.fileId + "/file");
  EXPECT_EQ(assembled.body, QByteArray(70000, 'a') + "tail");

  // A second upload, aborted.
  auto other = std::get<runner::MacMultipartInitResponse>(
      await(client.initializeMultipartUpload("team_2", "folder_2", "audio/mp4", QString())));
  EXPECT_EQ(await(client.abortMultipartUpload("team_2", "folder_2", other.fileId, other.uploadId)), std::nullopt);

  const QString bearer = QStringLiteral("Bearer demo-token");
  // "team_a-1" consists of characters that a URL path takes unchanged, so the escaped form is the
  // same text.
  const QString escapedTeam = team;
  const QString base = QStringLiteral("/v2/files/upload/multipart/");
  // The log's path has no scheme or host, so the presigned URL is reduced to its path before
  // comparing.
  const QString partPath1 = QUrl(std::get<QString>(first)).path();
  const QString partPath2 = QUrl(std::get<QString>(second)).path();
  // The url/…/1 request appears twice, before and after part 2: first fetch and refetch. JSON keys
  // are in alphabetical order because QJsonObject keeps them sorted. The second init was given an
  // empty source, and its body has no "source" key.
  const QStringList expected = {
      "PUT " + base + "init/" + escapedTeam + "/folder_1 " + bearer +
          R"( {"contentType":"video/mp4","source":"multipart-upload-screen-macos"})",
      "PUT " + base + "url/" + escapedTeam + "/folder_1/" + ids.fileId + "/" + ids.uploadId + "/1 " + bearer +
          R"( {"contentType":"video/mp4"})",
      "PUT " + base + "url/" + escapedTeam + "/folder_1/" + ids.fileId + "/" + ids.uploadId + "/2 " + bearer +
          R"( {"contentType":"video/mp4"})",
      "PUT " + base + "url/" + escapedTeam + "/folder_1/" + ids.fileId + "/" + ids.uploadId + "/1 " + bearer +
          R"( {"contentType":"video/mp4"})",
      "PUT " + partPath1 + "  ",
      "PUT " + partPath2 + "  ",
      "POST " + base + "pulse/" + escapedTeam + "/folder_1/" + ids.fileId + " " + bearer + " ",
      "PUT " + base + "finalize/" + escapedTeam + "/folder_1/" + ids.fileId + "/" + ids.uploadId + " " + bearer +
          R"( {"file":{"contentType":"video/mp4","description":"","name":"Meeting.mp4","notes":[]}})",
      "PUT " + base + "init/team_2/folder_2 " + bearer + R"( {"contentType":"audio/mp4"})",
      "DELETE " + base + "abort/team_2/folder_2/" + other.fileId + "/" + other.uploadId + " " + bearer + " ",
  };
  // Part bodies are never kept by the service's log.
  EXPECT_EQ(seen(), expected) << seen().join("\n").toStdString();
}

// The client was created on the test's thread, and here a route is started from another one.
TEST_F(ApiClientTest, RoutesWorkFromAWorkerThread) {
  configure();
  QThread worker;
  worker.start();
  QObject context;
  // With the context living on the worker, invokeMethod queues the lambda to that thread's event
  // loop instead of running it here.
  context.moveToThread(&worker);
  std::optional<runner::MacNativeApiResult<runner::MacMultipartInitResponse>> result;
  std::atomic<bool> done{false};
  QMetaObject::invokeMethod(&context, [&] {
    // The coroutine lambda captures nothing and takes references as parameters. Captures would be
    // gone with the lambda object at the first suspension, while parameters are kept in the
    // coroutine's frame and refer to locals of the test.
    [](MacNativeApiClient& c, auto& out, std::atomic<bool>& flag) -> QCoro::Task<> {
      out = co_await c.initializeMultipartUpload("team_1", "folder_1", "video/mp4", std::nullopt);
      // Set only after the result is written, so a thread that sees the flag also sees the
      // complete result.
      flag = true;
    }(client, result, done);
  });
  ASSERT_TRUE(testsupport::waitUntil([&] { return done.load(); }, 10000));
  // A QThread must not be destroyed while it runs, so its loop is ended and the thread joined
  // before the locals go.
  worker.quit();
  worker.wait();
  ASSERT_TRUE(result && std::holds_alternative<runner::MacMultipartInitResponse>(*result));
}

// A missing base URL must stop each route inside the client: the caller gets an error value and
// the service's log stays empty.
TEST_F(ApiClientTest, NothingIsSentUntilABaseUrlAndATokenAreHeld) {
  client.updateAuthToken("demo-token");  // before configure: still no base URL
  EXPECT_FALSE(client.isConfigured());
  EXPECT_FALSE(client.baseUrl().has_value());
  // Updating the token alone writes no base URL to the settings either.
  EXPECT_FALSE(settings.contains(MacNativeApiClient::kBaseUrlSettingsKey));
  client.configure("", "demo-token");
  EXPECT_FALSE(client.isConfigured());
  const auto init = await(client.initializeMultipartUpload("t", "f", "video/mp4", std::nullopt));
  EXPECT_EQ(std::get<MacNativeApiError>(init).description(), "API client not configured");
  EXPECT_EQ(await(client.pulseMultipartUpload("t", "f", "x"))->kind(), Kind::notConfigured);
  runner::MacPresignedUrlManager unconfigured(client);
  // Neither the manager nor its client is configured, and the manager's own error comes first.
  EXPECT_EQ(std::get<runner::MacPresignedUrlError>(await(unconfigured.getUrl(1))).description(),
            "MacPresignedUrlManager not configured");
  EXPECT_TRUE(service().requests().isEmpty());
}

// One canned HTTP answer per connection, raw bytes and all.
class CannedServer {
 public:
  explicit CannedServer(QByteArray answer) : answer_(std::move(answer)) {
    // Without a port argument the system picks a free one, which baseUrl() then reports.
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      QTcpSocket* socket = server_.nextPendingConnection();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        // A request may arrive in several pieces, so they are collected and each piece triggers a
        // fresh look at the whole.
        received_ += socket->readAll();
        if (!received_.contains("\r\n\r\n")) return;
        // The 4 covers the blank line's \r\n\r\n, so headerEnd is where the body starts.
        const qsizetype headerEnd = received_.indexOf("\r\n\r\n") + 4;
        // Header names are case-insensitive, so the search is done on a lower-case copy.
        const QByteArray headers = received_.left(headerEnd).toLower();
        const qsizetype at = headers.indexOf("content-length:");
        // 15 is the length of "content-length:". For "content-length: 27" the rest of the line is
        // " 27", which trims to 27; without the header the body length is taken as 0.
        const int length = at < 0 ? 0 : headers.mid(at + 15, headers.indexOf("\r\n", at) - at - 15).trimmed().toInt();
        // Answers only once the whole body is in, so the client is not cut off while it is still
        // sending.
        if (received_.size() < headerEnd + length) return;
        socket->write(answer_);
        // Closes only after the pending bytes have been written, so the answer goes out whole.
        socket->disconnectFromHost();
      });
    });
  }
  QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/v2").arg(server_.serverPort()); }

 private:
  QTcpServer server_;
  QByteArray answer_;
  QByteArray received_;
};

// The length counts bytes, not characters: "Überlastet" has 10 letters but 11 bytes in UTF-8.
QByteArray httpAnswer(const QByteArray& statusLine, const QByteArray& body) {
  return "HTTP/1.1 " + statusLine + "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
         QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

TEST(ApiClientAnswers, EachAnswerBecomesItsResultOrError) {
  struct Case {
    const char* name;
    const char* route;  // "init", "url", "pulse", "finalize" or "abort"
    QByteArray answer;
    const char* outcome;  // "ok" or the error's description
  };
  // The same answer can mean different things by route. An empty body is fine for pulse, finalize
  // and abort, but url has to read JSON from it and fails. A 401 gets a fixed text whatever its
  // body says, while other HTTP errors quote the body if it is valid UTF-8. In "missing data" both
  // ids are there, but not inside "data".
  const std::vector<Case> cases = {
      {"200 object", "init", httpAnswer("200 OK", R"({"data":{"fileId":"f1","uploadId":"u1"}})"), "ok"},
      {"401 with JSON", "init", httpAnswer("401 Unauthorized", R"({"message":"expired"})"),
       "Authentication token expired"},
      {"500 with UTF-8 body", "url", httpAnswer("500 Internal Server Error", "Überlastet"), "HTTP 500: Überlastet"},
      {"404 with non-UTF-8 body", "abort", httpAnswer("404 Not Found", "\xff\xfe\x80"), "HTTP 404: Unknown error"},
      {"204 on pulse", "pulse", httpAnswer("204 No Content", ""), "ok"},
      {"204 on finalize", "finalize", httpAnswer("204 No Content", ""), "ok"},
      {"200 empty on abort", "abort", httpAnswer("200 OK", ""), "ok"},
      {"204 on a route that reads its answer", "url", httpAnswer("204 No Content", ""),
       "Network error: illegal value"},
      {"2xx array", "init", httpAnswer("200 OK", "[1,2]"), "Decoding error: Failed to parse response"},
      {"2xx array on pulse", "pulse", httpAnswer("200 OK", "[]"), "Decoding error: Failed to parse response"},
      {"missing data", "init", httpAnswer("200 OK", R"({"fileId":"f1","uploadId":"u1"})"),
       "Decoding error: Missing fileId or uploadId"},
      {"missing uploadUrl", "url", httpAnswer("200 OK", R"({"data":{"url":"x"}})"), "Decoding error: Missing uploadUrl"},
      {"uploadUrl not a text", "url", httpAnswer("200 OK", R"({"data":{"uploadUrl":5}})"),
       "Decoding error: Missing uploadUrl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own server, settings and client, so no answer or stored configuration
    // carries over.
    CannedServer server(c.answer);
    runner::RunnerSettings settings;
    MemorySecureStore keychain;
    MacNativeApiClient client(settings, keychain);
    client.configure(server.baseUrl(), "t");
    QString outcome;
    const QString route = QString::fromLatin1(c.route);
    if (route == "init") {
      auto r = await(client.initializeMultipartUpload("t", "f", "video/mp4", std::nullopt));
      // `outcome` stays empty on success and is turned into "ok" in the final comparison.
      if (auto* e = std::get_if<MacNativeApiError>(&r)) outcome = e->description();
      else EXPECT_EQ(std::get<runner::MacMultipartInitResponse>(r).uploadId, "u1");
    } else if (route == "url") {
      auto r = await(client.getPresignedUrl("t", "f", "x", "u", 12, "video/mp4"));
      if (auto* e = std::get_if<MacNativeApiError>(&r)) outcome = e->description();
    } else {
      // These three routes return an optional error and no value, so they share a branch; a name
      // that is neither pulse nor finalize runs abort.
      std::optional<MacNativeApiError> e =
          route == "pulse"      ? await(client.pulseMultipartUpload("t", "f", "x"))
          : route == "finalize" ? await(client.finalizeMultipartUpload("t", "f", "x", "u", "n", "video/mp4"))
                                : await(client.abortMultipartUpload("t", "f", "x", "u"));
      if (e) outcome = e->description();
    }
    // The expected text is read as UTF-8 because one row contains an umlaut.
    EXPECT_EQ(outcome.isEmpty() ? QString("ok") : outcome, QString::fromUtf8(c.outcome));
  }
}

}  // namespace
