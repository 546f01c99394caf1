// NetworkStatusService with a fake connectivity report, the fake service's
// health route and the app's REST client, on virtual time.
#include "FakeConnectivity.h"
#include "FakeService.h"
#include "LogCapture.h"
#include "SessionTestKit.h"
#include "TestWait.h"

#include "services/ApiClient.h"
#include "services/NetworkStatusService.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>
#include <optional>

using namespace std::chrono_literals;
using app::ConnectivityKind;
using app::NetworkStatus;
using app::RequestFailure;
using testsupport::waitUntil;

namespace {

// The health route is under /v1, while the API calls of these tests go to /v2.
const QString kHealthPath = QStringLiteral("/v1/misc/healthcheck");

// Each test gets a service that has no API base URL yet, so no health check runs until the test
// sets one or asks for a check. Tests move time.clock by hand and read the outcome from the
// status, the count of health requests and the log.
class NetworkStatusTest : public testsupport::FakeServiceTest {
 protected:
  static void SetUpTestSuite() {
    // The base starts first, since the config needs the service's address.
    FakeServiceTest::SetUpTestSuite();
    sessiontest::initializeConfig(service().apiBaseUrl());
  }

  void SetUp() override {
    FakeServiceTest::SetUp();
    makeService(service().rootUrl().toString() + QStringLiteral("/health"));
  }

  void makeService(const QString& probeUrl) {
    // make_unique builds the new object before the assignment destroys the old one; without this
    // reset two services would for a moment share the same client and connectivity.
    status.reset();
    status = std::make_unique<app::NetworkStatusService>(client, connectivity, probeUrl);
    // The spy watches one object only, so it is made anew with each service and its count starts
    // at zero.
    changes = std::make_unique<QSignalSpy>(status.get(), &app::NetworkStatusService::changed);
  }

  static QString closedUrl(const QString& path) {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(sessiontest::closedLoopbackPort()).arg(path);
  }

  int healthChecks() {
    int n = 0;
    // The comparison adds 0 or 1. Only requests that reached the fake service count, and
    // clearRequests() starts the count again.
    for (const QJsonValue& request : service().requests()) n += request[QStringLiteral("path")].toString() == kHealthPath;
    return n;
  }

  void run(QCoro::Task<>&& task) { QCoro::waitFor(std::move(task)); }

  // An API call through the app's client, which reports it to the hooks.
  void apiCall(const QString& path) {
    auto request = client.get(path);
    // A failed call is expected here: what counts is what the client's hooks made of it. Any other
    // exception still fails the test.
    try {
      QCoro::waitFor(std::move(request));
    } catch (const RequestFailure&) {
    }
  }

  void failApiPath(const QString& path, int status) {
    // Callers give the path as they give it to apiCall(): "/broken" becomes "/v2/broken" in the
    // service's log.
    service().scriptFault({.path = QStringLiteral("/v2") + path, .status = status});
  }

  // Members are destroyed from the bottom up, so the spy goes first, then the status service, and
  // only then the client, the connectivity report and the clock they used.
  sessiontest::VirtualTime time;
  sessiontest::LogCapture log;
  FakeConnectivity connectivity;
  app::ApiClient client;
  std::unique_ptr<app::NetworkStatusService> status;
  std::unique_ptr<QSignalSpy> changes;
};

// The decision goes in three steps. Without a usable link the status is offline and no health
// request is sent. With one, the health answer decides: 200 is online, another status is
// serverDown. Only when the service gives no answer at all does the internet probe choose: an
// answer means serverDown, a 500 or no connection means offline.
TEST_F(NetworkStatusTest, FullCheckDecidesByConnectivityHealthAndInternetProbe) {
  enum class Base { healthy, none, unreachable };
  enum class Probe { answers, answers500, unreachable };
  struct Case {
    const char* name;
    QList<ConnectivityKind> report;
    Base base = Base::healthy;
    int healthStatus = 0;  // 0: the route's own 200
    Probe probe = Probe::answers;
    bool connectivityFails = false;
    NetworkStatus expected;
    int expectedHealthChecks;
    QString expectedLog;
  };
  using K = ConnectivityKind;
  const std::vector<Case> cases{
      {"wifi and a healthy service", {K::wifi}, Base::healthy, 0, Probe::answers, false, NetworkStatus::online, 1,
       "Server health check passed: 200"},
      {"wifi with a vpn counts as connected", {K::wifi, K::vpn}, Base::healthy, 0, Probe::answers, false,
       NetworkStatus::online, 1, ""},
      {"unknown counts as connected", {K::unknown}, Base::healthy, 0, Probe::answers, false, NetworkStatus::online, 1, ""},
      {"a vpn alone is not connected", {K::vpn}, Base::healthy, 0, Probe::answers, false, NetworkStatus::offline, 0, ""},
      {"no link", {K::none}, Base::healthy, 0, Probe::answers, false, NetworkStatus::offline, 0, ""},
      {"health answers 503", {K::ethernet}, Base::healthy, 503, Probe::answers, false, NetworkStatus::serverDown, 1,
       "Server health check failed with status: 503"},
      {"health answers 404", {K::ethernet}, Base::healthy, 404, Probe::answers, false, NetworkStatus::serverDown, 1, ""},
      {"service unreachable, internet answers", {K::wifi}, Base::unreachable, 0, Probe::answers, false,
       NetworkStatus::serverDown, 0, "Server health check error: connection error"},
      {"service unreachable, probe answers 500", {K::wifi}, Base::unreachable, 0, Probe::answers500, false,
       NetworkStatus::offline, 0, ""},
      {"service and internet unreachable", {K::mobile}, Base::unreachable, 0, Probe::unreachable, false,
       NetworkStatus::offline, 0, "Internet access verification failed"},
      {"no base URL leaves the status", {K::wifi}, Base::none, 0, Probe::answers, false, NetworkStatus::checking, 0,
       "Cannot check server health: API base URL not set"},
      {"connectivity cannot be read", {K::wifi}, Base::healthy, 0, Probe::answers, true, NetworkStatus::offline, 0,
       "Error checking status: network information unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the requests and faults of the previous row, so it has to come before this row's
    // faults are scripted.
    service().reset();
    log.clear();
    const QString probe = c.probe == Probe::unreachable ? closedUrl("/")
                                                        : service().rootUrl().toString() + QStringLiteral("/health");
    if (c.probe == Probe::answers500) service().scriptFault({.path = "/health", .status = 500});
    if (c.healthStatus) service().scriptFault({.path = kHealthPath, .status = c.healthStatus});
    // A new service per row brings the status back to checking, which the row without a base URL
    // expects to see unchanged.
    makeService(probe);
    connectivity.report = c.report;
    connectivity.failing = c.connectivityFails;

    // Setting the base URL runs a full check by itself; without one the check has to be asked for.
    if (c.base == Base::none) {
      run(status->checkStatus());
    } else {
      run(status->setApiBaseUrl(c.base == Base::healthy ? service().apiBaseUrl() : closedUrl("/v2")));
    }
    EXPECT_EQ(status->status(), c.expected) << qPrintable(valueName(status->status()));
    // An unreachable base counts 0 although a check was tried: that request went to the closed
    // port, not to the fake service.
    EXPECT_EQ(healthChecks(), c.expectedHealthChecks);
    // The retry timer runs only in the two bad states; online and checking leave it off.
    EXPECT_EQ(status->isRetryTimerActive(),
              c.expected == NetworkStatus::offline || c.expected == NetworkStatus::serverDown);
    if (!c.expectedLog.isEmpty()) {
      EXPECT_TRUE(log.has(c.expectedLog)) << qPrintable(log.messages().join("\n"));
    }
  }
}

TEST_F(NetworkStatusTest, HealthEndpointIsTheV1TwinOfTheApiBase) {
  // There is no endpoint to ask before a base URL is set.
  EXPECT_EQ(status->healthEndpoint(), QString());
  run(status->setApiBaseUrl(service().apiBaseUrl()));
  // The API base ends in /v2, yet the endpoint hangs off the root: the version part is replaced,
  // not extended.
  EXPECT_EQ(status->healthEndpoint(), service().rootUrl().toString() + kHealthPath);
  EXPECT_TRUE(log.has("API base URL set to: " + service().apiBaseUrl()));
}

// The health count runs 1 for the first check, then 2 and 3 for the two retries. The scripted 503
// stays in force for all of them until clearFaults().
TEST_F(NetworkStatusTest, ServerDownRetriesEvery15sUntilAnApiAnswerSetsOnline) {
  service().scriptFault({.path = kHealthPath, .status = 503});
  run(status->setApiBaseUrl(service().apiBaseUrl()));
  ASSERT_EQ(status->status(), NetworkStatus::serverDown);
  EXPECT_TRUE(log.has("✅ Started periodic retry timer (every 15s)"));
  EXPECT_EQ(changes->size(), 1);

  for (int retry = 1; retry <= 2; ++retry) {
    // Stopping at 14.999 s shows that the retry is not early; the next millisecond makes it due.
    // In the first round the count is still 1 here and becomes 2 after it.
    time.clock.advance(15s - 1ms);
    testsupport::drainEvents();
    EXPECT_EQ(healthChecks(), retry) << "not before 15 s";
    time.clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return healthChecks() == retry + 1; }));
    // Its answer is in before the clock moves on: the check's own deadline
    // runs on that clock, and a loaded service answers late.
    ASSERT_TRUE(waitUntil([&] { return log.count("Server health check failed with status: 503") == retry + 1; }));
  }
  EXPECT_EQ(log.count("🔄 Periodic retry check (status: serverDown)"), 2);
  ASSERT_TRUE(waitUntil([&] { return log.count("Server health check failed with status: 503") == 3; }));
  EXPECT_EQ(changes->size(), 1) << "the same status again notifies nobody";

  // The service is back: the next API answer of 200 says so at once.
  service().clearFaults();
  apiCall("/health");
  // No wait is needed: the client's success hook has set the status by the time the call returns.
  EXPECT_EQ(status->status(), NetworkStatus::online);
  EXPECT_TRUE(log.has("✅ API success detected - server is back online"));
  EXPECT_TRUE(log.has("🛑 Stopped periodic retry timer"));
  EXPECT_FALSE(status->isRetryTimerActive());
  EXPECT_EQ(changes->size(), 2);

  // Two minutes would hold eight periods of 15 s, so a timer still running would show in the
  // count.
  time.clock.advance(2min);
  testsupport::drainEvents();
  EXPECT_EQ(healthChecks(), 3) << "no retries once online";
}

// Which failed calls make the service look again, as the REST client reports them.
TEST_F(NetworkStatusTest, OnlyServerSideFailuresStartAReactiveCheck) {
  run(status->setApiBaseUrl(service().apiBaseUrl()));
  ASSERT_EQ(status->status(), NetworkStatus::online);
  const QUrl url(service().apiBaseUrl() + "/files");
  // Gives a failure the response it carries. The row without one has no status to judge by and is
  // ignored, as a 404 is.
  const auto answer = [](int code) { return std::optional<app::ApiResponse>(app::ApiResponse{code, {}, {}}); };
  struct Case {
    const char* name;
    RequestFailure failure;
    bool checks;
  };
  using Kind = RequestFailure::Kind;
  const std::vector<Case> cases{
      {"cancelled", RequestFailure(Kind::cancelled, "GET", url, "cancelled"), false},
      {"bad response without a status", RequestFailure(Kind::badResponse, "GET", url, "bad"), false},
      {"bad response 404", RequestFailure(Kind::badResponse, "GET", url, "404", answer(404)), false},
      {"bad response 500", RequestFailure(Kind::badResponse, "GET", url, "500", answer(500)), true},
      {"connection error", RequestFailure(Kind::connectionError, "GET", url, "refused"), true},
      {"receive timeout", RequestFailure(Kind::receiveTimeout, "GET", url, "slow"), true},
      {"unknown", RequestFailure(Kind::unknown, "GET", url, "odd"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the health request of the previous row, or of the first setApiBaseUrl(), so each row
    // counts from zero.
    service().clearRequests();
    log.clear();
    time.clock.advance(10s);  // past the 5 s floor of the previous row
    // The hook is called directly, with no request behind it, so the health check is the only
    // thing that can reach the service.
    client.onApiError(c.failure);
    // The check waits 500 ms after an error before it starts.
    time.clock.advance(500ms);
    if (c.checks) {
      ASSERT_TRUE(waitUntil([&] { return healthChecks() == 1; }));
      EXPECT_TRUE(log.has("🔍 Reactive health check triggered by API error"));
    } else {
      // That nothing happens cannot be waited for, so pending events are run and the count is read
      // after them.
      testsupport::drainEvents();
      EXPECT_EQ(healthChecks(), 0);
      EXPECT_TRUE(log.has("Error is not server-related, ignoring: "));
    }
  }
}

// Two limits work together: an error starts a check only after 500 ms without another, and a check
// is then skipped if the last reactive one began under 5 s ago. The full check made by
// setApiBaseUrl() does not count for that floor, as the burst's check runs about 2 s after it.
TEST_F(NetworkStatusTest, ServerErrorsAreDebouncedAndReactiveChecksHaveA5sFloor) {
  run(status->setApiBaseUrl(service().apiBaseUrl()));
  service().clearRequests();
  failApiPath("/missing", 404);
  failApiPath("/broken", 500);

  apiCall("/missing");
  time.clock.advance(1s);
  testsupport::drainEvents();
  EXPECT_EQ(healthChecks(), 0) << "a 404 is the caller's business";

  // A burst of three: one check, 500 ms after the last.
  for (int i = 0; i < 3; ++i) {
    // Errors come at 0, 300 and 600 ms, each within 500 ms of the one before, so the wait starts
    // again each time. The loop ends at 900 ms with no check; 200 ms more reach 1100 ms, which is
    // 600 + 500.
    apiCall("/broken");
    time.clock.advance(300ms);
  }
  testsupport::drainEvents();
  EXPECT_EQ(healthChecks(), 0);
  time.clock.advance(200ms);
  ASSERT_TRUE(waitUntil([&] { return healthChecks() == 1; }));

  // Another 500 within 5 s of that check's start: skipped.
  time.clock.advance(1s);
  apiCall("/broken");
  // The wait ends 1.5 s after the last check began, and the log gives whole seconds, hence "1s
  // ago".
  time.clock.advance(500ms);
  testsupport::drainEvents();
  EXPECT_EQ(healthChecks(), 1);
  EXPECT_TRUE(log.has("Skipping health check - last check was 1s ago"));

  // With the 1.5 s already gone, the next wait ends 6 s after the last check began, past the 5 s
  // floor.
  time.clock.advance(4s);
  apiCall("/broken");
  time.clock.advance(500ms);
  ASSERT_TRUE(waitUntil([&] { return healthChecks() == 2; })) << "the floor has passed";
}

TEST_F(NetworkStatusTest, ConnectivityChangesCheckHealthOrGoOffline) {
  run(status->setApiBaseUrl(service().apiBaseUrl()));
  ASSERT_EQ(status->status(), NetworkStatus::online);

  // Bluetooth alone is no usable link. The status changes within the signal, without a request, so
  // the count stays at the 1 of the first check.
  connectivity.change({ConnectivityKind::bluetooth});
  EXPECT_EQ(status->status(), NetworkStatus::offline);
  EXPECT_TRUE(log.has("Connectivity changed: [bluetooth]"));
  EXPECT_EQ(healthChecks(), 1);

  // A usable link is not enough for online: the health route is asked first, so the status follows
  // only after its answer.
  connectivity.change({ConnectivityKind::wifi});
  ASSERT_TRUE(waitUntil([&] { return status->status() == NetworkStatus::online; }));
  EXPECT_EQ(healthChecks(), 2);
  EXPECT_EQ(changes->size(), 3);  // online, offline, online
}

TEST_F(NetworkStatusTest, DisposeLetsGoOfTheClientHooksAndTimers) {
  service().scriptFault({.path = kHealthPath, .status = 503});
  run(status->setApiBaseUrl(service().apiBaseUrl()));
  ASSERT_TRUE(status->isRetryTimerActive());
  ASSERT_TRUE(client.onApiError && client.onApiSuccess);

  status->dispose();
  EXPECT_FALSE(client.onApiError);
  EXPECT_FALSE(client.onApiSuccess);
  EXPECT_FALSE(status->isRetryTimerActive());
  // Losing the link would mean offline, and one minute would hold four retries; a disposed service
  // takes no notice of either, so status and count stay as they were.
  connectivity.change({ConnectivityKind::none});
  time.clock.advance(1min);
  testsupport::drainEvents();
  EXPECT_EQ(healthChecks(), 1);
  EXPECT_EQ(status->status(), NetworkStatus::serverDown);
}

}  // namespace
