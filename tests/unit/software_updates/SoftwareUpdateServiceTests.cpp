/*
 * The app's update service is tested against a scripted runner on the other end of the updater
 * channel. Calls from the app are recorded in calls and answered according to answer; reports from
 * the runner are sent by fromRunner() and show up as published states in a StateLog. A check
 * therefore has two stages: the runner takes or refuses the call, and a verdict may follow as a
 * separate report. Time is virtual, so delays and deadlines pass when a test advances the clock
 * and then drains the events.
 */
#include "UpdaterTestKit.h"

#include "ChannelCall.h"
#include "TestWait.h"

#include "config.h"
#include "features/desktop_integration/ManualUpdateCheck.h"
#include "timing/VirtualClock.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

using app::SoftwareUpdateService;
using app::SoftwareUpdateState;
using Outcome = app::SoftwareUpdateService::CheckOutcome;
using namespace std::chrono_literals;
using namespace updatestest;

// The runner's end of the updater channel: records the app's calls and
// answers each as scripted (success unless told otherwise).
class UpdaterChannelTest : public ::testing::Test {
 protected:
  // The handler tests for error alone and answers anything else with success, so none takes effect
  // just together with withoutRunnerHandler().
  enum class Answer { success, error, none };

  void SetUp() override {
    ensureDirectInstall();
    // Set before any service call, so that timers started by the code under test run on the
    // virtual clock.
    timing::Clock::setCurrent(&clock);
    // The channel object is a temporary; the handler stays registered with the messenger after it
    // is gone.
    engine::MethodChannel(messenger.runner(), QString::fromLatin1(kChannel))
        .setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
          // Recorded before the answer is chosen, so refused calls are listed too.
          calls.push_back({call.method, call.arguments});
          if (answer == Answer::error) {
            result.error(QStringLiteral("NOT_INITIALIZED"), QStringLiteral("The updater has not been set up"));
          } else {
            result.success();
          }
        });
  }
  void TearDown() override {
    // Service and clock are global. Both are detached here, before the messenger and the clock
    // they point to are destroyed with the fixture.
    SoftwareUpdateService::initialize(nullptr);
    timing::Clock::setCurrent(nullptr);
  }
  void withoutRunnerHandler() {
    // An empty handler unregisters the scripted one for the rest of the test; nothing puts it
    // back.
    engine::MethodChannel(messenger.runner(), QString::fromLatin1(kChannel)).setMethodCallHandler({});
  }
  engine::MethodResponse fromRunner(const QString& method, const QVariant& arguments = {}) {
    // Sent from the runner's end, so it is the app's handler that answers, the reverse of the
    // calls recorded above.
    auto response = testsupport::callChannel(messenger.runner(), QString::fromLatin1(kChannel), method, arguments);
    EXPECT_TRUE(response) << method.toStdString();
    return response.value_or(engine::MethodResponse{});
  }
  template <typename T>
  T await(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
  }
  QStringList methods() const {
    QStringList out;
    for (const auto& c : calls) out << c.method;
    return out;
  }

  timing::VirtualClock clock;
  engine::BinaryMessenger messenger;
  Answer answer = Answer::success;
  QList<engine::MethodCall> calls;
};

TEST_F(UpdaterChannelTest, TheRunnersReportsBecomeStatesAndAreAnsweredWithNull) {
  SoftwareUpdateService::initialize(&messenger.app());
  struct Case {
    const char* name;
    const char* method;
    QVariant arguments;
    // Empty means that the report must publish no state at all.
    std::optional<SoftwareUpdateState> state;
    QString detail;
    // False means that the report is answered with a failure, which is the case for malformed
    // arguments.
    bool answeredNull;
  };
  // The detail is the display version, not the version: "2.0.0 (7)" for version "2.0.0". Missing
  // and null release notes are both fine, but a number there or as the version rejects the report
  // without a state. An unknown method publishes nothing either, yet is answered with null like a
  // good report. A failure without arguments gets the text "Unknown error".
  const std::vector<Case> cases = {
      {"found", "updaterDidFindValidUpdate",
       QVariantMap{{"version", "2.0.0"}, {"displayVersion", "2.0.0 (7)"}, {"releaseNotesURL", "https://n.test/2"}},
       SoftwareUpdateState::updateFound, "2.0.0 (7)", true},
      {"found without notes", "updaterDidFindValidUpdate", QVariantMap{{"version", "2.0.0"}, {"displayVersion", "2.0"}},
       SoftwareUpdateState::updateFound, "2.0", true},
      {"found with null notes", "updaterDidFindValidUpdate",
       QVariantMap{{"version", "2.0.0"}, {"displayVersion", "2.0"}, {"releaseNotesURL", QVariant::fromValue(nullptr)}},
       SoftwareUpdateState::updateFound, "2.0", true},
      {"found, version a number", "updaterDidFindValidUpdate", QVariantMap{{"version", 2}, {"displayVersion", "2"}},
       std::nullopt, {}, false},
      {"found, notes a number", "updaterDidFindValidUpdate",
       QVariantMap{{"version", "2"}, {"displayVersion", "2"}, {"releaseNotesURL", 5}}, std::nullopt, {}, false},
      {"not found", "updaterDidNotFindUpdate", {}, SoftwareUpdateState::upToDate, {}, true},
      {"relaunch", "updaterWillRelaunchApplication", {}, SoftwareUpdateState::installing, {}, true},
      {"failed", "updaterFailed", QVariantMap{{"error", "disk full"}}, SoftwareUpdateState::error, "disk full", true},
      {"failed bare", "updaterFailed", {}, SoftwareUpdateState::error, "Unknown error", true},
      {"unknown method", "updaterDidSomethingElse", {}, std::nullopt, {}, true},
  };
  for (const Case& c : cases) {
    // A fresh log for each case, so that the count of one state covers this report alone.
    StateLog log;
    const engine::MethodResponse response = fromRunner(c.method, c.arguments);
    if (c.state) {
      ASSERT_EQ(log.states.size(), 1) << c.name;
      EXPECT_EQ(log.states[0].first, *c.state) << c.name;
      EXPECT_EQ(log.states[0].second, c.detail) << c.name;
    } else {
      EXPECT_TRUE(log.states.isEmpty()) << c.name;
    }
    EXPECT_EQ(response.isSuccess(), c.answeredNull) << c.name;
    if (c.answeredNull) {
      // Null can arrive as an invalid QVariant or as a valid one holding null; both pass.
      EXPECT_FALSE(response.value.isValid() && !response.value.isNull()) << c.name;
    }
  }
}

TEST_F(UpdaterChannelTest, AChecksStateFollowsTheRunnersAnswer) {
  SoftwareUpdateService::initialize(&messenger.app());
  struct Case {
    const char* name;
    bool background;
    Answer answer;
    Outcome outcome;
    QList<SoftwareUpdateState> states;
  };
  // A taken call stays at checking, since its verdict would come later as a report. A refusal goes
  // back to idle, because no report will follow. Without a handler the state stays at checking.
  // That row has to be last: once removed, the handler is missing for any row after it.
  const std::vector<Case> cases = {
      {"taken", false, Answer::success, Outcome::taken, {SoftwareUpdateState::checking}},
      {"taken in background", true, Answer::success, Outcome::taken, {SoftwareUpdateState::checking}},
      {"refused", false, Answer::error, Outcome::refused, {SoftwareUpdateState::checking, SoftwareUpdateState::idle}},
      {"refused in background", true, Answer::error, Outcome::refused,
       {SoftwareUpdateState::checking, SoftwareUpdateState::idle}},
      {"no handler", false, Answer::none, Outcome::notImplemented, {SoftwareUpdateState::checking}},
  };
  for (const Case& c : cases) {
    answer = c.answer;
    if (c.answer == Answer::none) withoutRunnerHandler();
    calls.clear();
    StateLog log;
    const auto result = await(c.background ? SoftwareUpdateService::checkForUpdatesInBackground()
                                           : SoftwareUpdateService::checkForUpdates());
    EXPECT_EQ(result.outcome, c.outcome) << c.name;
    EXPECT_EQ(log.only(), c.states) << c.name;
    // With the handler gone nothing fills calls, so there is no method name to compare.
    if (c.answer != Answer::none) {
      EXPECT_EQ(methods(), QStringList{c.background ? "checkForUpdatesInBackground" : "checkForUpdates"}) << c.name;
    }
    if (c.outcome == Outcome::refused) {
      // The text joins the runner's error code and message with a colon.
      EXPECT_EQ(result.error, "NOT_INITIALIZED: The updater has not been set up") << c.name;
    }
  }
}

TEST_F(UpdaterChannelTest, StartUpConfiguresTheUpdaterOnlyWithAFeedAndChecksAfterFiveSeconds) {
  // The configured interval is not a number: the four-hour default goes instead.
  timing::ClockTimer timer =
      SoftwareUpdateService::start(&messenger.app(), app::Config::updateFeedUrl(), app::Config::updateCheckInterval());
  testsupport::drainEvents();
  // Set-up is sent at once; the first check is not part of it.
  ASSERT_EQ(methods(), QStringList{"initialize"});
  // 14400 seconds are the four hours of the default: 4 * 3600.
  EXPECT_EQ(calls[0].arguments.toMap(), (QVariantMap{{"feedURL", "https://updates.example.test/appcast.json"},
                                                     {"checkInterval", 14400}}));
  // 4900 ms and then 100 ms more make exactly 5000, which pins the delay from both sides. Each
  // advance needs a drain after it so that the work it released can run.
  clock.advance(4900ms);
  testsupport::drainEvents();
  EXPECT_EQ(methods(), QStringList{"initialize"});
  clock.advance(100ms);
  testsupport::drainEvents();
  EXPECT_EQ(methods(), (QStringList{"initialize", "checkForUpdatesInBackground"}));

  // Without a feed: no set-up and no background check, yet the user's check
  // still reaches the runner, whose refusal ends in `idle`.
  calls.clear();
  // The interval is valid this time, but without a feed it is never sent. Ten seconds are twice
  // the start-up delay, so a background check would have shown by then.
  timer = SoftwareUpdateService::start(&messenger.app(), std::nullopt, 3600);
  clock.advance(10s);
  testsupport::drainEvents();
  EXPECT_TRUE(calls.isEmpty());
  // Initialized refers to the service having its messenger, not to the updater having been given a
  // feed.
  EXPECT_TRUE(SoftwareUpdateService::isInitialized());
  answer = Answer::error;
  StateLog log;
  EXPECT_EQ(await(SoftwareUpdateService::checkForUpdates()).outcome, Outcome::refused);
  EXPECT_EQ(methods(), QStringList{"checkForUpdates"});
  EXPECT_EQ(log.only(), (QList{SoftwareUpdateState::checking, SoftwareUpdateState::idle}));
}

TEST_F(UpdaterChannelTest, WithoutInitializeNothingIsSentAndNoStateIsPublished) {
  StateLog log;
  // The call is skipped before checking is published, and it still completes, so awaiting it does
  // not hang.
  EXPECT_EQ(await(SoftwareUpdateService::checkForUpdates()).outcome, Outcome::skipped);
  QCoro::waitFor(SoftwareUpdateService::initializeUpdater("https://updates.example.test/a.json", 60));
  testsupport::drainEvents();
  EXPECT_TRUE(calls.isEmpty());
  EXPECT_TRUE(log.states.isEmpty());
}

// The check the user started: told once, from the first verdict after it.
TEST_F(UpdaterChannelTest, AUserStartedCheckTellsTheVerdictThatFollows) {
  app::Config::resetForTesting();  // no feed read
  SoftwareUpdateService::initialize(&messenger.app());
  struct Told {
    QString text;
    bool isError;
  };
  struct Case {
    const char* name;
    Answer answer;
    std::function<void()> runnerReports;  // after the call was taken
    std::vector<Told> told;
  };
  // Each row plays what the runner does after taking or refusing the call, then lists the texts
  // the user should see. In "told once" a failure follows the first verdict and must add nothing.
  // The last row sends no report and moves the virtual clock by the full deadline instead, which
  // ends the wait with an error text.
  const std::vector<Case> cases = {
      {"up to date", Answer::success, [&] { fromRunner("updaterDidNotFindUpdate"); }, {{"You're up to date", false}}},
      {"found", Answer::success,
       [&] { fromRunner("updaterDidFindValidUpdate", QVariantMap{{"version", "2.0.0"}, {"displayVersion", "2.0.0"}}); },
       {{"Version 2.0.0 is available and installs at the next start", false}}},
      {"failed", Answer::success, [&] { fromRunner("updaterFailed", QVariantMap{{"error", "no network"}}); },
       {{"Update check failed: no network", true}}},
      {"told once", Answer::success,
       [&] {
         fromRunner("updaterDidNotFindUpdate");
         fromRunner("updaterFailed");
       },
       {{"You're up to date", false}}},
      // The runner's updater was never given a feed: the words say so, no code.
      {"refused", Answer::error, [] {},
       {{"Updates are turned off: no update feed is set for this build", true}}},
      {"no verdict in time", Answer::success, [&] { clock.advance(app::ManualUpdateCheck::kVerdictDeadline); },
       {{"The update check did not finish. Please try again later.", true}}},
  };
  for (const Case& c : cases) {
    answer = c.answer;
    std::vector<Told> told;
    // run() completes once the runner has answered the call, not when a verdict arrives; that is
    // why the reports can be sent after it.
    QCoro::waitFor(app::ManualUpdateCheck::run([&](const QString& text, bool isError) { told.push_back({text, isError}); }));
    c.runnerReports();
    testsupport::drainEvents();
    // A background check afterwards says nothing.
    QCoro::waitFor(SoftwareUpdateService::checkForUpdatesInBackground());
    // A listener left over from the user's check would add a second text here. This also covers
    // the refused and timed-out rows, where no verdict has used it up.
    fromRunner("updaterDidNotFindUpdate");
    // Must stop the test on a mismatch, because the loop below indexes both lists.
    ASSERT_EQ(told.size(), c.told.size()) << c.name;
    for (size_t i = 0; i < told.size(); ++i) {
      EXPECT_EQ(told[i].text, c.told[i].text) << c.name;
      EXPECT_EQ(told[i].isError, c.told[i].isError) << c.name;
    }
  }
}

}  // namespace
