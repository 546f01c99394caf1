/*
 * Checks the API client against a local service that answers as scripted. A test sets up a fault
 * for a path, runs a call to its end and compares the outcome, the requests the service recorded
 * and the captured log. Paths given to the client lack the /v2 prefix that the service's paths
 * carry. Loops reuse one client and one service, so they clear what the previous case left behind.
 * Tests of time-outs put the app clock under their own control, while the service's delays pass in
 * real time.
 */
#include "SessionServiceTest.h"
#include "TestWait.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using app::ApiClient;
using app::RequestFailure;
using sessiontest::run;
using testsupport::ScriptedFault;

class ApiClientTest : public sessiontest::SessionServiceTest {
 protected:
  // Adds the version prefix, so answer("/probe", 500) applies to client->get("/probe"), which
  // arrives as /v2/probe.
  ScriptedFault answer(const QString& path, int status, QJsonValue body = QJsonValue()) {
    ScriptedFault fault;
    fault.path = "/v2" + path;
    fault.status = status;
    fault.body = body;
    return fault;
  }
};

TEST_F(ApiClientTest, AuthenticatedGetCarriesTheBearerHeaderButNoLogLineDoes) {
  QCoro::waitFor(client->saveToken("demo-token"));
  const auto outcome = run(client->get("/health"));
  ASSERT_TRUE(outcome.value);
  EXPECT_EQ(outcome.value->statusCode, 200);
  EXPECT_EQ(outcome.value->data["data"]["status"], "ok");

  const auto sent = requestsTo("/v2/health");
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(header(sent[0], "Authorization"), "Bearer demo-token");
  EXPECT_EQ(header(sent[0], "Content-Type"), "application/json");
  // The lines are joined before the search, so the token is looked for in the whole log and not
  // just in the request's own lines.
  EXPECT_FALSE(log.lines().join('\n').contains("demo-token"));
}

TEST_F(ApiClientTest, NoTokenOrAnEmptyOneSendsNoAuthorization) {
  // The case without a token must come first, because saveToken changes the client that both
  // passes share.
  for (const std::optional<QString>& token : {std::optional<QString>(), std::optional<QString>("")}) {
    service().clearRequests();
    log.clear();
    if (token) QCoro::waitFor(client->saveToken(*token));
    const auto outcome = run(client->get("/health"));
    ASSERT_TRUE(outcome.value);
    const auto sent = requestsTo("/v2/health");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(header(sent[0], "Authorization"), QString()) << (token ? "empty token" : "no token");
    EXPECT_TRUE(log.has("⚠️ No token available for request"));
  }
}

TEST_F(ApiClientTest, EveryStatusIsAnAnswerAndOnlyServerErrorsReachOnApiError) {
  // Next to the status stand the number of onApiError calls and of onApiSuccess calls expected for
  // it.
  struct Case {
    int status;
    int errors;
    int successes;
  };
  // The 2xx cases call only onApiSuccess and the 5xx cases only onApiError. 304, 401 and 404 call
  // neither, yet still return as ordinary answers.
  const std::vector<Case> cases = {{200, 0, 1}, {201, 0, 1}, {204, 0, 1}, {304, 0, 0},
                                   {401, 0, 0}, {404, 0, 0}, {500, 1, 0}, {503, 1, 0}};
  std::vector<RequestFailure> errors;
  int successes = 0;
  client->onApiError = [&](const RequestFailure& failure) { errors.push_back(failure); };
  client->onApiSuccess = [&] { ++successes; };
  QCoro::waitFor(client->saveToken("demo-token"));
  for (const Case& c : cases) {
    // The client and its callbacks live through all cases, so faults, recorded requests and both
    // counters start afresh here. Otherwise the count for 503 would include the error from 500.
    service().clearFaults();
    service().clearRequests();
    errors.clear();
    successes = 0;
    service().scriptFault(answer("/probe", c.status));
    const auto outcome = run(client->get("/probe"));
    // A value in the outcome means the call returned normally. Even a 500 is handed back to the
    // caller and not thrown.
    ASSERT_TRUE(outcome.value) << c.status << " raised";
    EXPECT_EQ(outcome.value->statusCode, c.status);
    EXPECT_EQ(int(errors.size()), c.errors) << c.status;
    EXPECT_EQ(successes, c.successes) << c.status;
    // Nothing is retried, a 401 included.
    EXPECT_EQ(requestsTo("/v2/probe").size(), 1) << c.status;
    // The list is empty for the other statuses, so errors[0] may be read only here.
    if (c.errors) {
      EXPECT_EQ(errors[0].kind(), RequestFailure::Kind::badResponse);
      EXPECT_EQ(errors[0].message(), QStringLiteral("Server error: %1").arg(c.status));
      ASSERT_TRUE(errors[0].response());
      EXPECT_EQ(errors[0].response()->statusCode, c.status);
      EXPECT_TRUE(log.has(QStringLiteral("🚨 Server error detected: %1").arg(c.status)));
    }
  }
}

TEST_F(ApiClientTest, ARefusedConnectionRaisesAfterThreeLogLines) {
  // The base URL is changed before the client below is built, and it names a closed loopback port,
  // so the request fails to connect and no service sees it.
  sessiontest::ScopedEnv base("AUTH_BASE_URL_V2",
                              QStringLiteral("http://127.0.0.1:%1/v2").arg(sessiontest::closedLoopbackPort()));
  ApiClient offline(keychain.service());
  int errors = 0;
  offline.onApiError = [&](const RequestFailure& failure) {
    ++errors;
    EXPECT_EQ(failure.kind(), RequestFailure::Kind::connectionError);
  };
  log.clear();
  const auto outcome = run(offline.get("/init"));
  const auto failure = sessiontest::failureOf<RequestFailure>(outcome);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), RequestFailure::Kind::connectionError);
  // No answer came, so the failure carries no response, and the details line checked below shows a
  // null status.
  EXPECT_FALSE(failure->response());
  EXPECT_EQ(errors, 1);

  const int apiError = log.indexOf("❌ API Error");
  const int details = log.indexOf("🚨 API Error Details:");
  const int failed = log.indexOf("❌ GET request failed");
  // Each index must be greater than the one before and the first at least 0, which proves both
  // that the three lines exist and that they come in this order.
  EXPECT_GE(apiError, 0);
  EXPECT_GT(details, apiError);
  EXPECT_GT(failed, details);
  EXPECT_TRUE(log.messages()[details].contains(R"("Status":null)"));
  EXPECT_TRUE(log.messages()[details].contains(R"("Method":"GET")"));
  EXPECT_EQ(log.records()[size_t(failed)].error, failure->describe());
}

TEST_F(ApiClientTest, ADroppedConnectionAndAMalformedBodyRaise) {
  // Unlike a 500, both faults raise. A dropped connection has no answer at all, while a malformed
  // body arrives but cannot be read as JSON, hence the different kinds.
  struct Case {
    const char* name;
    ScriptedFault fault;
    RequestFailure::Kind kind;
  };
  ScriptedFault drop;
  // These faults are built without answer(), so the path has to include /v2 itself.
  drop.path = "/v2/probe";
  drop.drop = true;
  ScriptedFault malformed;
  malformed.path = "/v2/probe";
  malformed.malformed = true;
  const std::vector<Case> cases = {
      {"dropped", drop, RequestFailure::Kind::connectionError},
      {"malformed JSON", malformed, RequestFailure::Kind::unknown},
  };
  for (const Case& c : cases) {
    service().clearFaults();
    service().scriptFault(c.fault);
    int errors = 0;
    client->onApiError = [&](const RequestFailure&) { ++errors; };
    const auto failure = sessiontest::failureOf<RequestFailure>(run(client->get("/probe")));
    ASSERT_TRUE(failure) << c.name;
    EXPECT_EQ(failure->kind(), c.kind) << c.name;
    EXPECT_EQ(errors, 1) << c.name;
  }
}

TEST_F(ApiClientTest, ARequestTimeOutRunsOnTheAppClock) {
  // Put in place before the request starts, so that the request's time-out is counted on this
  // clock.
  sessiontest::VirtualTime time;
  ScriptedFault slow;
  slow.path = "/v2/slow";
  // Far longer than the test takes in real time, so the task can end only through its 2 second
  // time-out.
  slow.delayMs = 30000;
  service().scriptFault(slow);
  app::ApiRequest request;
  request.path = "/slow";
  request.timeout = 2s;
  auto task = client->httpClient().fetch(request);
  // Waits in real time until the service has the request. The virtual clock moves only after that,
  // so the time-out hits a request that is really out.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !requestsTo("/v2/slow").isEmpty(); }));
  // One millisecond short of the 2 seconds the task must still be open. The next step makes it
  // exactly 2000 ms and ends it.
  time.clock.advance(1999ms);
  EXPECT_FALSE(task.isReady());
  time.clock.advance(1ms);
  const auto failure = sessiontest::failureOf<RequestFailure>(run(std::move(task)));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind(), RequestFailure::Kind::receiveTimeout);
}

// A client that goes while its requests are out (its owner torn down) never
// resumes their callers into it: neither when the answer comes nor when the
// request's time-out would have run.
TEST_F(ApiClientTest, AClientDestroyedWithRequestsOutNeverResumesThem) {
  sessiontest::VirtualTime time;
  QCoro::waitFor(client->saveToken("demo-token"));
  ScriptedFault slow;
  slow.path = "/v2/slow";
  // Short enough that both answers fall due within the 600 ms wait after the client is gone.
  slow.delayMs = 300;
  service().scriptFault(slow);
  bool resumed = false;
  // The flag is set after the catch, so a normal answer and an exception would both reveal a
  // resumed caller. The lambda is a named local because a coroutine reads its captures from the
  // lambda object, which must outlive it.
  const auto caller = [&](app::ApiClient& c) -> QCoro::Task<void> {
    try {
      auto pending = c.get("/slow");
      co_await pending;
    } catch (...) {
    }
    resumed = true;
  };
  app::ApiRequest timed;
  timed.path = "/slow";
  timed.timeout = 2s;
  auto plain = caller(*client);
  auto withTimeOut = client->httpClient().fetch(timed);
  // Both requests must have reached the service before the client goes, or the test would not
  // cover requests that are out.
  ASSERT_TRUE(testsupport::waitUntil([&] { return requestsTo("/v2/slow").size() == 2; }));
  client.reset();
  testsupport::waitUntil([] { return false; }, 600);  // the answers would have come by now
  // Passes the 2 second time-out of the second request, the other event that could have resumed a
  // caller.
  time.clock.advance(3s);
  EXPECT_FALSE(resumed);
  EXPECT_FALSE(withTimeOut.isReady());
}

TEST_F(ApiClientTest, ResponseShapeIsLoggedWithoutValues) {
  struct Case {
    const char* name;
    QJsonValue body;
    QString line;
  };
  // A data list is logged by its length, a data map by its keys and other data by its type.
  // Without data the top-level keys are logged, or the type if the body is no map. QJsonObject
  // keeps its keys sorted, so secret and id appear as [id, secret].
  const std::vector<Case> cases = {
      {"data list", QJsonObject{{"data", QJsonArray{1, 2, 3}}}, "📦 Response data.data length: 3"},
      {"data map", QJsonObject{{"data", QJsonObject{{"secret", "value-1"}, {"id", "value-2"}}}},
       "📦 Response data.data keys: [id, secret]"},
      {"data text", QJsonObject{{"data", "value-3"}}, "📦 Response data.data type: String"},
      {"map without data", QJsonObject{{"message", "value-4"}}, "📦 Response data keys: [message]"},
      {"not a map", QJsonArray{"value-5"}, "📦 Response data type: List"},
      {"plain text", "value-6 text", "📦 Response data type: String"},
  };
  for (const Case& c : cases) {
    service().clearFaults();
    log.clear();
    service().scriptFault(answer("/shape", 200, c.body));
    ASSERT_TRUE(run(client->get("/shape")).value) << c.name;
    EXPECT_TRUE(log.has(c.line)) << c.name << "\n" << qPrintable(log.messages().join('\n'));
    // All six texts are searched in each case, so a value fails the test wherever in the log it
    // turns up.
    for (const char* value : {"value-1", "value-2", "value-3", "value-4", "value-5", "value-6"}) {
      EXPECT_FALSE(log.lines().join('\n').contains(QLatin1String(value))) << c.name;
    }
  }
}

TEST_F(ApiClientTest, VerbsSendTheirMethodBodyAndLogLine) {
  struct Case {
    const char* name;
    // The call is wrapped in a function because a QCoro task starts as soon as it is created.
    // Tasks stored in the table would send their requests before the loop clears the records.
    std::function<QCoro::Task<app::ApiResponse>()> call;
    QString method;
    QString body;
    QString line;
  };
  const std::vector<Case> cases = {
      {"get with query", [&] { return client->get("/echo", QUrlQuery{{"page", "2"}}); }, "GET", "",
       "📥 GET request to /echo"},
      {"post", [&] { return client->post("/echo", QJsonObject{{"name", "x"}}); }, "POST", R"({"name":"x"})",
       "📤 POST request to /echo"},
      {"put", [&] { return client->put("/echo", QJsonObject{{"fileOptions", QJsonObject()}}); }, "PUT",
       R"({"fileOptions":{}})", "📝 PUT request to /echo"},
      {"delete", [&] { return client->deleteResource("/echo"); }, "DELETE", "", "🗑️ DELETE request to /echo"},
  };
  for (const Case& c : cases) {
    service().clearRequests();
    log.clear();
    const auto outcome = run(c.call());
    ASSERT_TRUE(outcome.value) << c.name;
    // No answer is scripted for /echo, and 404 counts as an answer, so the recorded request can
    // still be examined.
    EXPECT_EQ(outcome.value->statusCode, 404) << c.name;
    const auto sent = requestsTo("/v2/echo");
    ASSERT_EQ(sent.size(), 1) << c.name;
    EXPECT_EQ(sent[0]["method"].toString(), c.method) << c.name;
    EXPECT_EQ(sent[0]["body"].toString(), c.body) << c.name;
    EXPECT_TRUE(log.has(c.line)) << c.name;
    if (!c.body.isEmpty()) {
      EXPECT_TRUE(log.has("📦 Request data: " + c.body)) << c.name;
    }
    if (c.method == "GET") {
      EXPECT_EQ(sent[0]["query"]["page"], "2");
    }
  }

  // A transcript-sized body reaches the service whole, the log only its start.
  service().clearRequests();
  log.clear();
  const QString big(200'000, QLatin1Char('a'));
  ASSERT_TRUE(run(client->post("/echo", QJsonObject{{"t", big}})).value);
  ASSERT_EQ(requestsTo("/v2/echo").size(), 1);
  // The object around the text adds 8 characters, six in front and two behind, which makes 200008.
  EXPECT_EQ(requestsTo("/v2/echo")[0]["body"].toString().size(), big.size() + 8);
  // The log keeps the first 2000 characters: the 6 that open the object and 1994 of the text. That
  // leaves 200008 - 2000 = 198008, the number in the line.
  EXPECT_TRUE(log.has(QStringLiteral("📦 Request data: {\"t\":\"") + big.left(1994) +
                      QStringLiteral("… (198008 more characters)")));
}

}  // namespace
