/*
 * Runs RemoteConfigService against a fake HTTP service and checks which of two JSON documents ends
 * up active: the local one in a temporary file, or the one served at kDocumentPath. The fixture
 * writes the local copy, version 1.2.0 with onboarding off, before a test body runs, and a test
 * scripts the server's answer before it calls initialize(). The outcome is read back through
 * version(), showOnboarding() and the captured log; the timeout test moves a virtual clock instead
 * of waiting.
 */
#include "LogCapture.h"
#include "SessionTestKit.h"
#include "FakeService.h"
#include "TestWait.h"
#include "services/RemoteConfigService.h"

#include <gtest/gtest.h>

#include <QTemporaryFile>

namespace {

using namespace std::chrono_literals;
using app::RemoteConfigService;
using testsupport::ScriptedFault;

class RemoteConfigFetchTest : public testsupport::FakeServiceTest {
 protected:
  void SetUp() override {
    FakeServiceTest::SetUp();
    // A QTemporaryFile has no name until it is opened, so this must come before any use of
    // asset_.fileName().
    asset_.open();
    asset_.write(R"({"version": "1.2.0", "features": {"onboarding": {"enabled": false}}})");
    // Pushes Qt's write buffer to disk; a service that opens the file by name could otherwise read
    // an empty document.
    asset_.flush();
  }

  QString documentUrl() const { return service().rootUrl().toString() + kDocumentPath; }

  void publish(int status, QJsonValue body, bool malformed = false) {
    ScriptedFault fault;
    fault.method = "GET";
    fault.path = kDocumentPath;
    fault.status = status;
    fault.body = body;
    fault.malformed = malformed;
    service().scriptFault(fault);
  }

  static constexpr const char* kDocumentPath = "/remote-config/default.json";
  QTemporaryFile asset_;
  sessiontest::LogCapture log_;
};

// Onboarding is the opposite of the local copy's value, so showOnboarding() tells which document
// won even when both carry version 1.2.0.
QJsonObject published(const char* version) {
  return QJsonObject{{"version", version}, {"features", QJsonObject{{"onboarding", QJsonObject{{"enabled", true}}}}}};
}

TEST_F(RemoteConfigFetchTest, PublishedCopyReplacesTheLocalOneUnlessOlderOrNotThere) {
  struct Case {
    const char* name;
    int status;
    QJsonValue body;
    bool malformed;
    // 1.10.0 beats 1.2.0 only if the parts are compared as numbers; as text, "10" sorts before
    // "2".
    QString activeVersion;
    // False does not always mean the local copy: the text case activates 2.0.0, a document that
    // names no features.
    bool onboarding;
    QString logLine;
  };
  // The published copies turn the onboarding on; the local copy has it off.
  const std::vector<Case> cases = {
      {"same version", 200, published("1.2.0"), false, "1.2.0", true, "🔄 Using remote config (version 1.2.0)"},
      {"1.10.0 is newer than 1.2.0", 200, published("1.10.0"), false, "1.10.0", true,
       "🔄 Using remote config (version 1.10.0)"},
      {"older", 200, published("1.1.9"), false, "1.2.0", false,
       "⚠️ Remote config version 1.1.9 is older than local version 1.2.0, using local config"},
      {"no version", 200, QJsonObject{{"features", QJsonObject()}}, false, "1.2.0", false,
       "is older than local version 1.2.0"},
      {"served as text", 200, R"({"version": "2.0.0"})", false, "2.0.0", false, "🔄 Using remote config (version 2.0.0)"},
      {"not modified", 304, QJsonValue(), false, "1.2.0", false, "⚠️ Failed to fetch remote config: 304"},
      {"not found", 404, QJsonValue(), false, "1.2.0", false, "⚠️ Failed to fetch remote config: 404"},
      {"malformed", 200, QJsonValue(), true, "1.2.0", false, "⚠️ Error fetching remote config: "},
      {"a list", 200, QJsonArray{1}, false, "1.2.0", false, "⚠️ Error fetching remote config: "},
  };
  for (const Case& c : cases) {
    // Faults and log lines left from the previous case could otherwise satisfy this one's checks.
    service().clearFaults();
    log_.clear();
    publish(c.status, c.body, c.malformed);
    RemoteConfigService remote(asset_.fileName());
    QCoro::waitFor(remote.initialize(documentUrl()));
    EXPECT_EQ(remote.version(), c.activeVersion) << c.name;
    EXPECT_EQ(remote.showOnboarding(), c.onboarding) << c.name;
    EXPECT_TRUE(log_.has(c.logLine)) << c.name << "\n" << qPrintable(log_.messages().join('\n'));
  }
}

// Start-up makes the local copy active without a request; the published
// copy comes with the later fetch, and a reader waiting for it resumes then.
TEST_F(RemoteConfigFetchTest, APreparedServiceAnswersLocallyUntilTheFetch) {
  publish(200, published("1.3.0"));
  const auto fetches = [&] {
    int n = 0;
    for (const QJsonValue& request : service().requests()) n += request["path"].toString() == kDocumentPath ? 1 : 0;
    return n;
  };
  RemoteConfigService remote(asset_.fileName());
  remote.prepare(documentUrl());
  bool resumed = false;
  // The captures live in the closure, not in the coroutine frame, so the lambda is kept in a named
  // variable that outlives the suspended task.
  auto waiter = [&]() -> QCoro::Task<> {
    co_await remote.initialized();
    resumed = true;
  };
  auto waiting = waiter();
  // Gives a stray request or an early resume the chance to happen; without it the checks below
  // would prove little.
  testsupport::drainEvents();
  EXPECT_EQ(fetches(), 0);
  EXPECT_EQ(remote.version(), QString("1.2.0"));
  EXPECT_FALSE(resumed);
  QCoro::waitFor(remote.initialize(documentUrl()));
  EXPECT_EQ(fetches(), 1);
  EXPECT_EQ(remote.version(), QString("1.3.0"));
  EXPECT_TRUE(resumed);
}

TEST_F(RemoteConfigFetchTest, ASlowStoreTimesOutOnTheAppClockAndTheLocalCopyStays) {
  sessiontest::VirtualTime time;
  ScriptedFault slow;
  slow.path = kDocumentPath;
  // Keeps the answer away while the test moves the clock, so that the timeout is what ends the
  // fetch.
  slow.delayMs = 60000;
  service().scriptFault(slow);
  RemoteConfigService remote(asset_.fileName());
  auto task = remote.initialize(documentUrl());
  ASSERT_TRUE(testsupport::waitUntil([&] { return service().requests().size() == 1; }));
  // Stopping 1 ms short and then adding it pins the timeout to exactly kFetchTimeout: still
  // pending before, finished after.
  time.clock.advance(RemoteConfigService::kFetchTimeout - 1ms);
  testsupport::drainEvents();
  EXPECT_FALSE(task.isReady());
  time.clock.advance(1ms);
  QCoro::waitFor(std::move(task));
  EXPECT_EQ(remote.version(), QString("1.2.0"));
  EXPECT_TRUE(log_.has("⚠️ Error fetching remote config: "));
}

}  // namespace
