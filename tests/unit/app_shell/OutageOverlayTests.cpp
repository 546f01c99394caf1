// The outage overlay over the home view on virtual time, with the network
// status driven by a connectivity report and the fake service's health route.
#include "FakePermissions.h"
#include "FakeService.h"
#include "LogCapture.h"
#include "SessionTestKit.h"

#include "features/shell/AdaptiveAppContent.h"
#include "features/shell/NetworkStatusModal.h"
#include "services/ApiClient.h"
#include "services/Connectivity.h"
#include "services/NetworkStatusService.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using app::NetworkStatus;

namespace {

class ReportedConnectivity : public app::Connectivity {
 public:
  QList<app::ConnectivityKind> checkConnectivity() override { return report; }
  QList<app::ConnectivityKind> report{app::ConnectivityKind::wifi};
};

class OutageOverlayTest : public testsupport::FakeServiceTest {
 protected:
  static void SetUpTestSuite() {
    FakeServiceTest::SetUpTestSuite();
    sessiontest::initializeConfig(service().apiBaseUrl());
  }

  void SetUp() override {
    FakeServiceTest::SetUp();
    app::AdaptiveAppContent::forgetOnboardingOutcome();
    permissions.completed = true;
    network = std::make_unique<app::NetworkStatusService>(client, connectivity,
                                                          service().rootUrl().toString() + QStringLiteral("/health"));
    app::AppProviders providers;
    providers.networkStatus = network.get();
    home = std::make_unique<app::AdaptiveAppContent>(providers, permissions);
    home->resize(900, 700);
    home->show();
    QCoreApplication::processEvents();  // the listener goes on after the first frame
  }

  void TearDown() override {
    home.reset();
    network.reset();
    app::AdaptiveAppContent::forgetOnboardingOutcome();
  }

  // Brings the service's status to `next` through a real check.
  void setStatus(NetworkStatus next) {
    service().clearFaults();
    connectivity.report = {next == NetworkStatus::offline ? app::ConnectivityKind::none : app::ConnectivityKind::wifi};
    if (next == NetworkStatus::serverDown) service().scriptFault({.path = "/v1/misc/healthcheck", .status = 503});
    if (network->apiBaseUrl()) {
      QCoro::waitFor(network->checkStatus());
    } else {
      QCoro::waitFor(network->setApiBaseUrl(service().apiBaseUrl()));
    }
    ASSERT_EQ(network->status(), next);
  }

  void advance(std::chrono::milliseconds step) {
    time.clock.advance(step);
    QCoreApplication::processEvents();
  }

  sessiontest::VirtualTime time;
  sessiontest::LogCapture log;
  ReportedConnectivity connectivity;
  app::ApiClient client;
  FakePermissions permissions;
  std::unique_ptr<app::NetworkStatusService> network;
  std::unique_ptr<app::AdaptiveAppContent> home;
};

struct Change {
  std::chrono::milliseconds at;  // from the start of the case
  NetworkStatus status;
};

struct OverlayCase {
  const char* name;
  bool seenOnlineFirst;  // mid-use: the service was reached before
  std::vector<Change> changes;
  std::chrono::milliseconds lookAt;
  bool overlayShown;
};

TEST_F(OutageOverlayTest, ShowsOnlyWhenTheServiceStaysUnreachable) {
  const std::vector<OverlayCase> cases = {
      {"offline at 0.5 s, online at 0.8 s, at start", false,
       {{500ms, NetworkStatus::offline}, {800ms, NetworkStatus::online}}, 3000ms, false},
      {"offline from the start, still at 1 s", false, {{0ms, NetworkStatus::offline}}, 1100ms, true},
      {"offline from the start, looked at before 1 s", false, {{0ms, NetworkStatus::offline}}, 900ms, false},
      {"server down mid-use for 14 s, then online", true,
       {{0ms, NetworkStatus::serverDown}, {14000ms, NetworkStatus::online}}, 20000ms, false},
      {"server down mid-use for 16 s", true, {{0ms, NetworkStatus::serverDown}}, 16000ms, true},
      {"server down mid-use, looked at 14.9 s", true, {{0ms, NetworkStatus::serverDown}}, 14900ms, false},
      {"offline then server down 10 s later: the 15 s start again", true,
       {{0ms, NetworkStatus::offline}, {10000ms, NetworkStatus::serverDown}}, 24000ms, false},
      {"offline then server down 10 s later, 15 s after the second", true,
       {{0ms, NetworkStatus::offline}, {10000ms, NetworkStatus::serverDown}}, 25100ms, true},
  };
  for (const OverlayCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (c.seenOnlineFirst) setStatus(NetworkStatus::online);
    std::chrono::milliseconds now{0};
    for (const Change& change : c.changes) {
      advance(change.at - now);
      now = change.at;
      setStatus(change.status);
    }
    advance(c.lookAt - now);
    EXPECT_EQ(home->isShowingNetworkModal(), c.overlayShown);
  }
}

TEST_F(OutageOverlayTest, TheOverlayNamesTheOutageAndGoesWhenTheServiceIsBack) {
  setStatus(NetworkStatus::online);
  setStatus(NetworkStatus::serverDown);
  advance(15001ms);
  ASSERT_TRUE(home->isShowingNetworkModal());
  auto* modal = home->findChild<app::NetworkStatusModal*>();
  ASSERT_NE(modal, nullptr);
  EXPECT_EQ(modal->title(), "Service Unavailable");
  EXPECT_EQ(modal->message(), "Vantrel couldn't connect to our servers. Our team is working to restore service.");
  EXPECT_FALSE(modal->isRetryBusy());
  EXPECT_LE(modal->cardRect().width(), 270);

  setStatus(NetworkStatus::offline);
  EXPECT_EQ(modal->title(), "No Internet Connection");

  setStatus(NetworkStatus::online);
  EXPECT_FALSE(home->isShowingNetworkModal());
}

}  // namespace
