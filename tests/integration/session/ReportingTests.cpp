/*
 * Sends error reports, analytics events and crash reports to the fake service and checks what
 * arrives there. The destinations come from environment variables or a ".env" file, so a test sets
 * these first, then reads the configuration or initializes the reporting service, and only then
 * reports. Delivery runs in the background: an expected request is polled for, while an expected
 * silence is watched for a fixed time. SentryService and Config keep process-wide state, which has
 * to be reset so that one test does not steer the next.
 */
#include "SessionHarness.h"

#include "config.h"
#include "services/AnalyticsService.h"
#include "services/CrashReporter.h"
#include "services/HttpAnalyticsClient.h"
#include "services/SentryService.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <csignal>
#include <stdexcept>

namespace sessionit {
namespace {

using namespace std::chrono_literals;
using sessiontest::ScopedEnv;

// The reporting settings point at the fake service's receivers.
class ReportingTest : public SessionIntegrationTest {
 protected:
  // The reporting service is static and survives the fixture. Its state and the scripted random
  // source go first, so later tests do not inherit a fixed draw or a DSN that points at this
  // service.
  void TearDown() override {
    app::SentryService::resetForTesting();
    app::SentryService::setRandomSource(nullptr);
    SessionIntegrationTest::TearDown();
  }
  QString root() { return service().rootUrl().toString(); }
  // Settings read at start-up: read them again with what the test set.
  static void reloadConfig() {
    // Initialization alone is not relied on to pick up new values: the old settings are dropped
    // first. Call this after the variables and the working directory are in place.
    app::Config::resetForTesting();
    QCoro::waitFor(app::Config::initialize());
  }
  QList<QJsonObject> batches() { return requestsTo("POST", "/analytics/batch"); }
  static QJsonObject bodyOf(const QJsonObject& request) {
    // The service records a body as text inside the request object. Text that is not a JSON object
    // gives an empty object here, so a bad body fails the comparisons that follow.
    return QJsonDocument::fromJson(request["body"].toString().toUtf8()).object();
  }
};

TEST_F(ReportingTest, ErrorReportsReachTheServiceOfTheDsnExceptInDevelopment) {
  // The DSN carries both key and project: "reportkey" before the @ arrives as the X-Report-Key
  // header, and the 7 at the end turns into the path /api/7/events.
  ScopedEnv dsn("SENTRY_DSN", QStringLiteral("http://reportkey@127.0.0.1:%1/7").arg(service().port()));
  // A fixed draw takes chance out of the sampling. With 0.1 a handled report is kept; the
  // fatal-failure test uses 0.99, with which it would be dropped.
  app::SentryService::setRandomSource([] { return 0.1; });
  {
    // Lasts until the end of the inner block. After that the fixture's own "development" value
    // applies again, which the second half of the test needs.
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
    // The key is part of a setting the service handles, so no log line may repeat it.
    for (const QString& line : log.lines()) EXPECT_FALSE(line.contains(QLatin1String("reportkey"))) << qPrintable(line);
  }
  // Removes the staging report, so that the empty list below speaks for development alone.
  service().clearRequests();
  app::SentryService::initialize([] {});  // development again
  QCoro::waitFor(app::SentryService::captureException(QStringLiteral("ignored")));
  settle(300);
  EXPECT_TRUE(service().requests().isEmpty());
}

TEST_F(ReportingTest, AnalyticsEventsGoOutInBatchesOfTwentyOrAfterTheFlushInterval) {
  // The flush interval runs on this clock, so 30 seconds pass by advancing it instead of by
  // waiting.
  sessiontest::VirtualTime time;
  app::HttpAnalyticsClient client({root() + QStringLiteral("/analytics"), QStringLiteral("phc_test")});
  // Nineteen events are one short of a batch, so nothing may leave yet.
  for (int i = 0; i < 19; ++i) client.capture(QStringLiteral("event-%1").arg(i), {});
  settle(200);
  EXPECT_TRUE(batches().isEmpty());
  // Identifying counts as an event too. It is number 20, which sends the batch at once and puts
  // the identify entry last in it.
  client.identify(QStringLiteral("demo@vantrel.test"), QJsonObject{{"email", "demo@vantrel.test"}, {"name", ""}}, {});
  ASSERT_TRUE(testsupport::waitUntil([&] { return batches().size() == 1; }));
  const QJsonObject first = bodyOf(batches().first());
  EXPECT_EQ(first["api_key"].toString(), QStringLiteral("phc_test"));
  ASSERT_EQ(first["batch"].toArray().size(), 20);
  const QJsonObject identify = first["batch"].toArray().last().toObject();
  EXPECT_EQ(identify["distinct_id"].toString(), QStringLiteral("demo@vantrel.test"));
  EXPECT_EQ(identify["properties"]["set"]["name"].toString(), QString()) << "an empty name is still sent";

  client.screen(QStringLiteral("/login"));
  // The screen event starts a new, nearly empty batch. At 29 seconds it is still held back, and
  // one more second reaches the interval and sends it although it is far from 20 events.
  time.clock.advance(29s);
  settle(100);
  EXPECT_EQ(batches().size(), 1);
  time.clock.advance(1s);
  ASSERT_TRUE(testsupport::waitUntil([&] { return batches().size() == 2; }));
  EXPECT_EQ(bodyOf(batches().last())["batch"][0]["properties"]["screen_name"].toString(), QStringLiteral("/login"));
}

// Analytics reports in every environment; only its two settings decide,
// from the environment or from the ".env" file like every other setting.
TEST_F(ReportingTest, AnalyticsSendsWhereverItsSettingsAreGiven) {
  struct Case {
    const char* name;
    const char* environment;
    bool withSettings;
    bool fromEnvFile;
    bool sends;
  };
  const std::vector<Case> cases = {
      {"development", "development", true, false, true},
      {"staging without settings", "staging", false, false, false},
      {"staging with settings", "staging", true, false, true},
      {"settings in the .env file", "development", false, true, true},
  };
  const QString previousDir = QDir::currentPath();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service().clearRequests();
    // Declared before the reporting objects of the row and removed at the end of the row, by which
    // time the working directory has been moved back out of it.
    QTemporaryDir dir;
    if (c.fromEnvFile) {
      QFile env(dir.filePath(".env"));
      ASSERT_TRUE(env.open(QIODevice::WriteOnly));
      env.write(QStringLiteral("ANALYTICS_HOST=%1/analytics\nANALYTICS_PROJECT_KEY=phc_file\n").arg(root()).toUtf8());
      env.close();
      // The ".env" file is looked up in the working directory, so the switch has to come before
      // the configuration is read.
      QDir::setCurrent(dir.path());
    }
    ScopedEnv environment("SENTRY_ENVIRONMENT", QString::fromLatin1(c.environment));
    // Without a value the variable is absent during the row. In the ".env" row that leaves the
    // file as the sole source of the two settings.
    ScopedEnv host("ANALYTICS_HOST", c.withSettings ? std::optional(root() + "/analytics") : std::nullopt);
    ScopedEnv key("ANALYTICS_PROJECT_KEY", c.withSettings ? std::optional(QStringLiteral("phc_test")) : std::nullopt);
    reloadConfig();
    auto analytics = std::make_unique<app::AnalyticsService>();
    QCoro::waitFor(analytics->initialize());
    // More than the 20 events of one batch, so a client that sends does so without its flush
    // interval having to pass.
    for (int i = 0; i < 25; ++i) QCoro::waitFor(analytics->trackEvent(QStringLiteral("tick")));
    if (c.sends) {
      EXPECT_TRUE(testsupport::waitUntil([&] { return !batches().isEmpty(); }));
      // The expectation above does not stop the test, and first() on an empty list would bring
      // down the whole run.
      if (!batches().isEmpty()) {
        // The key tells which source was used: "phc_file" is written to the file alone, "phc_test"
        // to the variables alone.
        EXPECT_EQ(bodyOf(batches().first())["api_key"].toString(), c.fromEnvFile ? "phc_file" : "phc_test");
      }
    } else {
      settle(200);
      EXPECT_TRUE(batches().isEmpty());
    }
    analytics.reset();
    QDir::setCurrent(previousDir);
  }
  // The row's variables are gone by now. Reading again keeps the last row's host and key out of
  // the tests that follow.
  reloadConfig();
}

// A process that dies of a fault or of an exception nothing caught leaves a
// report file; the next start sends it as unhandled (never sampled away).
TEST_F(ReportingTest, AFatalFailureIsReportedAtTheNextStart) {
  ScopedEnv dsn("SENTRY_DSN", QStringLiteral("http://reportkey@127.0.0.1:%1/7").arg(service().port()));
  ScopedEnv staging("SENTRY_ENVIRONMENT", QStringLiteral("staging"));
  app::SentryService::setRandomSource([] { return 0.99; });  // a handled report would be dropped
  struct Case {
    const char* name;
    std::function<void()> die;
    int signal;
    QString type;
    QString value;
  };
  // The second row throws out of a noexcept function. The language then calls std::terminate,
  // which aborts, so the process dies of SIGABRT while the report has to name the exception's type
  // and text.
  const std::vector<Case> cases = {
      {"a fatal signal", [] { ::raise(SIGSEGV); }, SIGSEGV, "SIGSEGV", "Fatal signal 11"},
      {"an exception nothing caught",
       [] { []() noexcept { throw std::runtime_error("disk gone"); }(); }, SIGABRT, "std::runtime_error",
       "disk gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString path = dir.filePath("crash/last-crash.report");
    // Made in the parent before the child starts, so the dying process finds a directory to write
    // into.
    QDir().mkpath(dir.filePath("crash"));
    // The child of a fork dies; this process reads what it left, as a restart would.
    EXPECT_EXIT(
        {
          app::CrashReporter::install(path);
          c.die();
        },
        testing::KilledBySignal(c.signal), "");
    // Looked at before sending, because a successful send removes the file.
    const auto left = app::CrashReporter::readPendingReport(path);
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(left->type, c.type);
    EXPECT_EQ(left->value, c.value);

    service().clearRequests();
    // The service is started anew as a restarted app would do it, with the DSN already in the
    // environment.
    reloadConfig();
    app::SentryService::initialize([] {});
    EXPECT_TRUE(QCoro::waitFor(app::CrashReporter::sendPendingReport(path)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !requestsTo("POST", "/api/7/events").isEmpty(); }));
    const QJsonObject report = bodyOf(requestsTo("POST", "/api/7/events").first());
    const QJsonObject exception = report["exceptions"][0].toObject();
    EXPECT_EQ(exception["type"].toString(), c.type);
    EXPECT_EQ(exception["value"].toString(), c.value);
    // Compared as a JSON value: a missing field would be undefined and so differ from false, where
    // toBool() would hide the gap.
    EXPECT_EQ(exception["handled"], QJsonValue(false));
    EXPECT_FALSE(QFile::exists(path)) << "sent once";
    // With the file gone there is nothing to send, which the call reports as false.
    EXPECT_FALSE(QCoro::waitFor(app::CrashReporter::sendPendingReport(path)));
  }
}

}  // namespace
}  // namespace sessionit
