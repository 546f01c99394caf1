/*
 * Checks which error events SentryService lets through, what a sent report contains and which DSN
 * strings yield a transport. The fixture tests replace the random draw with a source of their own,
 * so sampling is repeatable. Those that send call start(), which hands the service a recording
 * transport, and then read the reports collected in the fixture's list; the two sampling tests
 * call _beforeSend directly. The service is static and outlives each test, so TearDown resets it.
 */
#include "SessionTestKit.h"
#include "RecordingTransport.h"
#include "services/HttpErrorReportTransport.h"
#include "services/SentryService.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <random>
#include <stdexcept>

namespace {

using app::ErrorEvent;
using app::SentryService;
using sessiontest::RecordingTransport;
using sessiontest::ScopedEnv;

// A uniform source in [0, 1) from a fixed seed, and the same sequence again for the expectation.
std::function<double()> seeded(unsigned seed) {
  // The engine is shared because std::function copies its target: the copies then go on in one
  // sequence instead of each starting it again.
  auto engine = std::make_shared<std::mt19937>(seed);
  return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

class ErrorReportingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sessiontest::initializeConfig(QStringLiteral("http://127.0.0.1:%1/v2").arg(sessiontest::closedLoopbackPort()));
  }
  void TearDown() override {
    // Runs before the fixture's members are destroyed, while the sent list that the transport
    // points to still exists.
    SentryService::resetForTesting();
    SentryService::setRandomSource(nullptr);
  }
  // The service owns the transport; the test keeps only the list it writes to. An empty appView
  // means there is no root view to run.
  void start(const std::function<void()>& appView = {}) {
    SentryService::initialize(appView, std::make_unique<RecordingTransport>(&sent));
  }
  static QString capture(const QString& error) {
    const QString message = QStringLiteral("while testing");
    // waitFor turns the event loop until the coroutine ends, so the returned id and any report are
    // there when capture() returns.
    return QCoro::waitFor(SentryService::captureException(error, message));
  }

  // Set while the fixture is built, so before the call of start() in a test body.
  ScopedEnv environment{"SENTRY_ENVIRONMENT", QStringLiteral("staging")};
  QList<QJsonObject> sent;
};

// Each case feeds 2000 events through the same seeded draws. Counting the draws that are at most
// 0.3 in a second copy of the sequence gives the exact number to expect, which also ties
// _beforeSend to one draw for a sampled event.
TEST_F(ErrorReportingTest, HandledReportsAndMessagesAreSampledAt30PercentUnhandledOnesAlways) {
  struct Case {
    const char* name;
    std::optional<bool> handled;  // none: a message without exceptions
    bool sampled;
  };
  const std::vector<Case> cases = {
      {"handled exception", true, true},
      {"message without exception", std::nullopt, true},
      {"unhandled exception", false, false},
  };
  constexpr int kEvents = 2000;
  constexpr unsigned kSeed = 20240611;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh source for each case, so that it starts at the first number, as the replay does.
    SentryService::setRandomSource(seeded(kSeed));
    int kept = 0;
    for (int i = 0; i < kEvents; ++i) {
      ErrorEvent event;
      if (c.handled) {
        event.exceptions << ErrorEvent::Exception{"Error", "boom", std::nullopt, *c.handled};
      } else {
        event.message = QStringLiteral("note");
      }
      kept += SentryService::_beforeSend(event) ? 1 : 0;
    }
    auto replay = seeded(kSeed);
    int expected = 0;
    for (int i = 0; i < kEvents; ++i) expected += replay() <= 0.3 ? 1 : 0;
    // An unhandled exception must be kept for every draw, so that case expects all 2000.
    EXPECT_EQ(kept, c.sampled ? expected : kEvents);
    if (c.sampled) {
      // A check on the replay itself: 2000 * 0.3 is 600, with 100 allowed on either side.
      EXPECT_NEAR(kept, kEvents * 0.3, kEvents * 0.05);
    }
  }
}

TEST_F(ErrorReportingTest, ADrawOfExactlyTheRateIsKeptAndOneAboveIsDropped) {
  ErrorEvent event;
  event.exceptions << ErrorEvent::Exception{"Error", "boom", std::nullopt, true};
  SentryService::setRandomSource([] { return 0.3; });
  EXPECT_TRUE(SentryService::_beforeSend(event));
  SentryService::setRandomSource([] { return 0.3000001; });
  EXPECT_FALSE(SentryService::_beforeSend(event));
}

TEST_F(ErrorReportingTest, ReportsCarryTheScopeTagsTheUserAndTheHint) {
  // A draw of 0.0 lies below the rate, so sampling cannot drop the handled report.
  SentryService::setRandomSource([] { return 0.0; });
  start();
  QCoro::waitFor(SentryService::setUser(QStringLiteral("demo@vantrel.test"), QStringLiteral("usr_1"), QStringLiteral("Demo")));
  QCoro::waitFor(SentryService::addBreadcrumb(QStringLiteral("upload"), QJsonObject{{"item_id", "p1"}},
                                              QStringLiteral("Backup retry started")));
  const QString id = capture(QStringLiteral("disk full"));

  // Stops the test here when nothing was sent, since first() needs a list that is not empty.
  ASSERT_EQ(sent.size(), 1);
  const QJsonObject report = sent.first();
  EXPECT_EQ(id.size(), 32);
  // The id handed to the caller must be the one in the report, or it could not be used to find the
  // event.
  EXPECT_EQ(report["eventId"].toString(), id);
  EXPECT_EQ(report["environment"].toString(), QStringLiteral("staging"));
  const QJsonObject tags = report["tags"].toObject();
  EXPECT_EQ(tags["platform"].toString(), QStringLiteral("macos"));
  EXPECT_EQ(tags["app_environment"].toString(), QStringLiteral("staging"));
  EXPECT_EQ(tags["is_production"].toString(), QStringLiteral("false"));
  EXPECT_TRUE(tags.contains(QStringLiteral("mac_distribution_channel")));
  EXPECT_EQ(report["user"].toObject()["email"].toString(), QStringLiteral("demo@vantrel.test"));
  EXPECT_EQ(report["hint"].toObject()["message"].toString(), QStringLiteral("while testing"));
  EXPECT_EQ(report["exceptions"].toArray().first()["value"].toString(), QStringLiteral("disk full"));
  EXPECT_EQ(report["breadcrumbs"].toArray().first()["category"].toString(), QStringLiteral("upload"));
}

// A handled event would be dropped at a draw of 0.99. The crash of the view gets through because
// it is reported as unhandled, and initialize() still lets the exception reach its caller.
TEST_F(ErrorReportingTest, AFailureThatEscapesTheRootViewIsReportedWhateverTheDrawAndRaisedAgain) {
  SentryService::setRandomSource([] { return 0.99; });
  EXPECT_THROW(start([] { throw std::runtime_error("view crashed"); }), std::runtime_error);
  ASSERT_EQ(sent.size(), 1);
  const QJsonObject exception = sent.first()["exceptions"].toArray().first().toObject();
  EXPECT_EQ(exception["handled"], QJsonValue(false));
  EXPECT_EQ(exception["type"].toString(), QStringLiteral("std::runtime_error"));
  // With the same draw a handled report is dropped, so the list stays at one.
  capture(QStringLiteral("dropped by the draw"));
  EXPECT_EQ(sent.size(), 1);
}

TEST_F(ErrorReportingTest, InDevelopmentNothingIsSentAndTheEventIdIsEmpty) {
  // Takes the place of the fixture's "staging" for this test; being a local, it is gone before the
  // fixture's own value is.
  ScopedEnv development("SENTRY_ENVIRONMENT", QStringLiteral("development"));
  // Sampling would keep everything at 0.0, so an empty list can only come from the environment.
  SentryService::setRandomSource([] { return 0.0; });
  bool ran = false;
  start([&] { ran = true; });
  EXPECT_TRUE(ran);
  QCoro::waitFor(SentryService::setUser(QStringLiteral("a@b.c"), QStringLiteral("u"), QStringLiteral("n")));
  EXPECT_EQ(capture(QStringLiteral("boom")), QStringLiteral("00000000000000000000000000000000"));
  EXPECT_TRUE(sent.isEmpty());
}

// The last path segment of the DSN becomes the project in the endpoint, and what precedes it stays
// in front of "/api/": "/prefix/7" gives "/prefix/api/7/events". The key does not show in the
// endpoint. A DSN without a key, without a project or with a scheme such as ftp gives a null
// transport.
TEST(ErrorReportDsn, NamesTheEventsEndpointAndRefusesOtherForms) {
  struct Case {
    const char* dsn;
    const char* endpoint;  // empty: refused
  };
  const std::vector<Case> cases = {
      {"https://k3y@errors.example.test/42", "https://errors.example.test/api/42/events"},
      {"http://key@127.0.0.1:8123/prefix/7", "http://127.0.0.1:8123/prefix/api/7/events"},
      {"https://errors.example.test/42", ""},
      {"https://key@errors.example.test/", ""},
      {"ftp://key@errors.example.test/42", ""},
      {"not a dsn", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dsn);
    const auto transport = app::HttpErrorReportTransport::fromDsn(QString::fromLatin1(c.dsn));
    if (*c.endpoint == '\0') {
      EXPECT_EQ(transport, nullptr);
    } else {
      ASSERT_NE(transport, nullptr);
      EXPECT_EQ(transport->endpoint().toString(), QString::fromLatin1(c.endpoint));
    }
  }
}

}  // namespace
