#include "SessionHarness.h"

#include "services/AnalyticsService.h"
#include "services/HttpAnalyticsClient.h"
#include "services/SentryService.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace sessionit {
namespace {

using namespace std::chrono_literals;
using sessiontest::ScopedEnv;

// The reporting settings point at the fake service's receivers.
class ReportingTest : public SessionIntegrationTest {
 protected:
  void TearDown() override {
    app::SentryService::resetForTesting();
    app::SentryService::setRandomSource(nullptr);
    SessionIntegrationTest::TearDown();
  }
  QString root() { return service().rootUrl().toString(); }
  QList<QJsonObject> batches() { return requestsTo("POST", "/analytics/batch"); }
  static QJsonObject bodyOf(const QJsonObject& request) {
    return QJsonDocument::fromJson(request["body"].toString().toUtf8()).object();
  }
};

TEST_F(ReportingTest, ErrorReportsReachTheServiceOfTheDsnExceptInDevelopment) {
  ScopedEnv dsn("SENTRY_DSN", QStringLiteral("http://reportkey@127.0.0.1:%1/7").arg(service().port()));
  app::SentryService::setRandomSource([] { return 0.1; });
  {
    ScopedEnv staging("SENTRY_ENVIRONMENT", QStringLiteral("staging"));
    app::SentryService::initialize([] {});
    const QString message = QStringLiteral("uploading");
    const QString id = QCoro::waitFor(app::SentryService::captureException(QStringLiteral("disk full"), message));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !requestsTo("POST", "/api/7/events").isEmpty(); }));
    const QJsonObject request = requestsTo("POST", "/api/7/events").first();
    EXPECT_EQ(header(request, QStringLiteral("X-Report-Key")), QStringLiteral("reportkey"));
    const QJsonObject report = bodyOf(request);
    EXPECT_EQ(report["eventId"].toString(), id);
    EXPECT_EQ(report["tags"]["app_environment"].toString(), QStringLiteral("staging"));
    EXPECT_EQ(report["hint"]["message"].toString(), message);
    for (const QString& line : log.lines()) EXPECT_FALSE(line.contains(QLatin1String("reportkey"))) << qPrintable(line);
  }
  service().clearRequests();
  app::SentryService::initialize([] {});  // development again
  QCoro::waitFor(app::SentryService::captureException(QStringLiteral("ignored")));
  settle(300);
  EXPECT_TRUE(service().requests().isEmpty());
}

TEST_F(ReportingTest, AnalyticsEventsGoOutInBatchesOfTwentyOrAfterTheFlushInterval) {
  sessiontest::VirtualTime time;
  app::HttpAnalyticsClient client({root() + QStringLiteral("/analytics"), QStringLiteral("phc_test")});
  for (int i = 0; i < 19; ++i) client.capture(QStringLiteral("event-%1").arg(i), {});
  settle(200);
  EXPECT_TRUE(batches().isEmpty());
  client.identify(QStringLiteral("demo@vantrel.test"), QJsonObject{{"email", "demo@vantrel.test"}, {"name", ""}}, {});
  ASSERT_TRUE(testsupport::waitUntil([&] { return batches().size() == 1; }));
  const QJsonObject first = bodyOf(batches().first());
  EXPECT_EQ(first["api_key"].toString(), QStringLiteral("phc_test"));
  ASSERT_EQ(first["batch"].toArray().size(), 20);
  const QJsonObject identify = first["batch"].toArray().last().toObject();
  EXPECT_EQ(identify["distinct_id"].toString(), QStringLiteral("demo@vantrel.test"));
  EXPECT_EQ(identify["properties"]["set"]["name"].toString(), QString()) << "an empty name is still sent";

  client.screen(QStringLiteral("/login"));
  time.clock.advance(29s);
  settle(100);
  EXPECT_EQ(batches().size(), 1);
  time.clock.advance(1s);
  ASSERT_TRUE(testsupport::waitUntil([&] { return batches().size() == 2; }));
  EXPECT_EQ(bodyOf(batches().last())["batch"][0]["properties"]["screen_name"].toString(), QStringLiteral("/login"));
}

TEST_F(ReportingTest, AnalyticsSendsNothingInDevelopmentOrWithoutItsSettings) {
  struct Case {
    const char* name;
    const char* environment;
    bool withSettings;
    bool sends;
  };
  const std::vector<Case> cases = {
      {"development", "development", true, false},
      {"staging without settings", "staging", false, false},
      {"staging with settings", "staging", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service().clearRequests();
    ScopedEnv environment("SENTRY_ENVIRONMENT", QString::fromLatin1(c.environment));
    ScopedEnv host("ANALYTICS_HOST", c.withSettings ? std::optional(root() + "/analytics") : std::nullopt);
    ScopedEnv key("ANALYTICS_PROJECT_KEY", c.withSettings ? std::optional(QStringLiteral("phc_test")) : std::nullopt);
    auto analytics = std::make_unique<app::AnalyticsService>();
    QCoro::waitFor(analytics->initialize());
    for (int i = 0; i < 25; ++i) QCoro::waitFor(analytics->trackEvent(QStringLiteral("tick")));
    if (c.sends) {
      EXPECT_TRUE(testsupport::waitUntil([&] { return !batches().isEmpty(); }));
    } else {
      settle(200);
      EXPECT_TRUE(batches().isEmpty());
    }
    analytics.reset();
  }
}

}  // namespace
}  // namespace sessionit
