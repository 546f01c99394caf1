/*
 * Drives the loading of initial data through a full Session against the fake service and checks
 * the status, the shown user, the token and the requests made. A test first puts a token in the
 * keychain, and where needed a cache in the preferences or a fault in the service, then calls
 * getInitialData or refreshAndCacheInitialData on AppState. With a usable cache the call returns
 * on the cached data and the network answer follows in the background, so such tests look once on
 * return and again after settling. The service outlives a single Session, which is why faults and
 * recorded requests have to be cleared between cases.
 */
#include "SessionHarness.h"

#include "services/StartupCacheService.h"

#include <gtest/gtest.h>

namespace sessionit {
namespace {

using app::RequestStatus;
using testsupport::ScriptedFault;

// Matches GET /v2/init alone, so the sign-in behind demoToken() still gets its normal answer. A
// status of 0 together with a delay leaves the answer itself intact: the test that holds the load
// for 400 ms still ends in success.
ScriptedFault initFault(int status, bool drop = false, int delayMs = 0) {
  ScriptedFault fault;
  fault.method = "GET";
  fault.path = "/v2/init";
  fault.status = status;
  fault.drop = drop;
  fault.delayMs = delayMs;
  return fault;
}

// A TEST_F body is a class derived from this one, and C++ lets it reach inherited protected
// members only through its own type. The rows take an InitialDataStateTest&, so what they touch
// has to be public here.
class InitialDataStateTest : public SessionIntegrationTest {
 public:  // the table's rows arrange and read through these
  using SessionIntegrationTest::log;
  using SessionIntegrationTest::session;

  // Has to come before the load, which finds the session by this keychain entry. demoToken() also
  // clears the recorded requests, so its sign-in never shows up in a request count.
  void useDemoToken() { keychain.entries.insert(QStringLiteral("token"), demoToken()); }
  // Cached initial data as a start-up of `userId` left it, marked by the user's name.
  void cacheInitialData(const QString& userId, const QString& name, bool selectedTeamInList = true) {
    QJsonObject data = initFixture();
    // toObject() returns a copy, so a changed level has to be put back into its parent: profile
    // into user, then user into data. Without the write-backs the cache would hold the plain
    // fixture.
    QJsonObject user = data["user"].toObject();
    user["_id"] = userId;
    QJsonObject profile = user["profile"].toObject();
    profile["name"] = name;
    user["profile"] = profile;
    data["user"] = user;
    if (!selectedTeamInList) {
      QJsonObject team = data["team"].toObject();
      QJsonObject selected = team["selectedTeam"].toObject();
      // Changes the selected id and nothing else in the team object, so the selection no longer
      // agrees with the list stored beside it.
      selected["teamId"] = "team_left";
      team["selectedTeam"] = selected;
      data["team"] = team;
    }
    // Writes through the same preferences the Session reads. The id is both the key of the save
    // and the _id inside the data, so a row for another user differs in both places.
    app::StartupCacheService cache{*preferences};
    QCoro::waitFor(cache.saveInitialData(data, userId));
  }
  QString shownName() const {
    // The placeholder keeps "no user was applied" apart from a user with an empty name.
    return session->settings.user() ? session->settings.user()->name : QStringLiteral("(none)");
  }
};

TEST_F(InitialDataStateTest, TheLoadFollowsTheTokenTheCacheAndTheServiceAnswer) {
  struct Case {
    const char* name;
    std::function<void(InitialDataStateTest&)> arrange;
    bool result;
    // Read as soon as getInitialData finishes, before a background refresh has had its turn. With
    // finalStatus it shows a change in between: the 401 row goes from succeeded to failed.
    RequestStatus statusOnReturn;
    // After the background work: what the user sees and what is left of the session.
    std::function<bool(InitialDataStateTest&)> settled;
    RequestStatus finalStatus;
    const char* shownName;
    bool tokenKept;
    // A negative number skips the count, as in the row whose request is dropped.
    int initRequests;
  };
  // The rows capture this by reference, so it has to outlive the table and the loop.
  const QString demo = QString::fromLatin1(kDemoUserId);
  const std::vector<Case> cases = {
      {"no token", [](auto&) {}, false, RequestStatus::failed, [](auto&) { return true; }, RequestStatus::failed,
       "(none)", false, 0},
      {"cache hit, same user",
       [&](InitialDataStateTest& t) {
         // The name tells the two sources apart: "Cached Name" comes from the cache and "Demo
         // User" from the service. Waiting for the second proves that the refresh ran after the
         // cache hit, with one request in total.
         t.useDemoToken();
         t.cacheInitialData(demo, QStringLiteral("Cached Name"));
       },
       true, RequestStatus::succeeded, [](auto& t) { return t.shownName() == QLatin1String("Demo User"); },
       RequestStatus::succeeded, "Demo User", true, 1},
      {"another user's cache",
       [](InitialDataStateTest& t) {
         // The token belongs to the demo user and the cache to somebody else, so the load has to
         // go to the network. "Someone Else" must not be what is shown at the end.
         t.useDemoToken();
         t.cacheInitialData(QStringLiteral("usr_someone_else"), QStringLiteral("Someone Else"));
       },
       true, RequestStatus::succeeded, [](auto&) { return true; }, RequestStatus::succeeded, "Demo User", true, 1},
      {"no network after a cache hit",
       [&](InitialDataStateTest& t) {
         t.useDemoToken();
         t.cacheInitialData(demo, QStringLiteral("Cached Name"));
         // A failed refresh changes neither status nor name, so the log line is the one sign that
         // it has come and gone.
         service().scriptFault(initFault(0, true));
       },
       true, RequestStatus::succeeded, [](auto& t) { return t.log.has(QStringLiteral("❌ Error fetching app data")); },
       RequestStatus::succeeded, "Cached Name", true, -1},
      {"401 in the background refresh",
       [&](InitialDataStateTest& t) {
         t.useDemoToken();
         t.cacheInitialData(demo, QStringLiteral("Cached Name"));
         // The refusal arrives after the call has already returned true. It ends the session by
         // dropping the token and failing the status, yet the cached name stays on show.
         service().scriptFault(initFault(401));
       },
       true, RequestStatus::succeeded, [](auto& t) { return t.session->appState.status() == RequestStatus::failed; },
       RequestStatus::failed, "Cached Name", false, 1},
      {"500 without a cache",
       [](InitialDataStateTest& t) {
         t.useDemoToken();
         // A server error fails the load but keeps the token, unlike a 401, so a later start can
         // try again with the same session.
         service().scriptFault(initFault(500));
       },
       false, RequestStatus::failed, [](auto&) { return true; }, RequestStatus::failed, "(none)", true, 1},
      {"cached selected team missing from the cached list",
       [&](InitialDataStateTest& t) {
         t.useDemoToken();
         // The load must still return true, and the check after the loop body's settle expects the
         // demo team to be selected, not "team_left".
         t.cacheInitialData(demo, QStringLiteral("Cached Name"), false);
       },
       true, RequestStatus::succeeded, [](auto&) { return true; }, RequestStatus::succeeded, "Demo User", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already run SetUp once for the whole test. Running it again per row gives
    // that row a new Session and empty preferences.
    SetUp();
    // Old lines would mislead the row that waits for a log message: it would count as settled
    // before its own refresh had failed.
    log.clear();
    // SetUp empties the preferences but not the keychain, so the previous row's token would
    // otherwise sign in the "no token" row.
    keychain.entries.clear();
    c.arrange(*this);

    EXPECT_EQ(QCoro::waitFor(session->appState.getInitialData()), c.result);
    EXPECT_EQ(session->appState.status(), c.statusOnReturn);
    EXPECT_TRUE(testsupport::waitUntil([&] { return c.settled(*this); }, 5000));
    // Rows whose settled condition is simply true pass the wait at once. This pause gives late
    // background work the chance to change the state before the final checks.
    settle();
    EXPECT_EQ(session->appState.status(), c.finalStatus);
    EXPECT_EQ(shownName(), QString::fromUtf8(c.shownName));
    EXPECT_EQ(keychain.entries.contains(QStringLiteral("token")), c.tokenKept);
    // Only the service's refusal of the saved session is an expiry to tell the user about.
    EXPECT_EQ(session->appState.sessionExpired(), QByteArray(c.name).startsWith("401"));
    // The client's token in memory and the stored one have to agree, whether kept or dropped.
    EXPECT_EQ(session->client.token().has_value(), c.tokenKept);
    if (c.initRequests >= 0) {
      EXPECT_EQ(requestsTo("GET", "/v2/init").size(), c.initRequests);
    }
    // The count doubles as a flag here: 0 stands for the row without a token, while 1 and -1 both
    // mean that the runner must have been called.
    EXPECT_EQ(session->runner.calls.isEmpty(), c.initRequests == 0) << "the uploader is configured once there is a token";
    if (c.result) {
      EXPECT_EQ(session->teams.selectedTeam()->teamId, QLatin1String(kDemoTeamId));
    }
    // Faults sit in the shared service, so a leftover 401 would hit the next row's load.
    service().clearFaults();
    TearDown();
  }
}

TEST_F(InitialDataStateTest, ASecondCallWhileTheFirstLoadsReturnsAtOnceAndLoadsNothing) {
  useDemoToken();
  // The delay keeps the first load open long enough for the other two calls to arrive while it is
  // pending.
  service().scriptFault(initFault(0, false, 400));
  Session& s = *session;
  auto first = s.appState.getInitialData();
  ASSERT_TRUE(testsupport::waitUntil([&] { return s.appState.status() == RequestStatus::pending; }));
  // True here means that a load is under way, not that data have arrived: the first task has not
  // been awaited yet.
  EXPECT_TRUE(QCoro::waitFor(s.appState.getInitialData()));
  // Forced or not, a load under way is not doubled.
  auto third = s.appState.getInitialData(true);
  EXPECT_TRUE(QCoro::waitFor(std::move(first)));
  EXPECT_TRUE(QCoro::waitFor(std::move(third)));
  EXPECT_EQ(s.appState.status(), RequestStatus::succeeded);
  EXPECT_EQ(requestsTo("GET", "/v2/init").size(), 1);
  // Two skips for three calls, one for the plain second call and one for the forced third.
  EXPECT_EQ(log.count(QStringLiteral("🔄 Skipping fetch - already in progress")), 2);
}

// Without a cache the library's first frame waits for the service's answer
// only: the runner answers its upload configuration once its own services
// have started, which comes later.
TEST_F(InitialDataStateTest, ALoadFromTheNetworkDoesNotWaitForTheRunnersAnswer) {
  useDemoToken();
  Session& s = *session;
  // The fake records the configuration call but leaves it unanswered, so anything that waits for
  // the runner stands still until the test answers.
  s.runner.holdConfigure = true;
  auto load = s.appState.getInitialData();
  ASSERT_TRUE(testsupport::waitUntil([&] { return s.appState.status() == RequestStatus::succeeded; }, 5000))
      << "the library's data waited for the runner";
  EXPECT_EQ(requestsTo("GET", "/v2/init").size(), 1);
  ASSERT_TRUE(s.teams.selectedTeam());
  EXPECT_EQ(s.teams.selectedTeam()->teamId, QLatin1String(kDemoTeamId));
  ASSERT_EQ(s.runner.methods(), (QStringList{"configureNativeApiClient"}));
  EXPECT_EQ(s.runner.calls[0].arguments.value("authToken").toString(), *s.client.token());
  // The recovered recordings upload through the runner: they wait for its answer.
  settle();
  // A zero proves something only after the pause above, which gave a recovery that ignores the
  // runner time to start.
  EXPECT_EQ(s.recovery.runs, 0);
  s.runner.heldConfigure.success(true);
  EXPECT_TRUE(QCoro::waitFor(std::move(load)));
  EXPECT_TRUE(testsupport::waitUntil([&] { return s.recovery.runs == 1; }));
  EXPECT_TRUE(log.has(QStringLiteral("📱 Native background upload configured successfully")));
}

TEST_F(InitialDataStateTest, TwoCallsInARowLoadOnce) {
  useDemoToken();
  Session& s = *session;
  auto first = s.appState.getInitialData();
  // Made without waiting for the pending status, so it covers two calls in the same turn. The
  // second is awaited first to show that it does not depend on the caller finishing the first.
  auto second = s.appState.getInitialData();
  EXPECT_TRUE(QCoro::waitFor(std::move(second)));
  EXPECT_TRUE(QCoro::waitFor(std::move(first)));
  EXPECT_EQ(requestsTo("GET", "/v2/init").size(), 1);
  EXPECT_EQ(s.runner.methods().count(QStringLiteral("configureNativeApiClient")), 1);
}

TEST_F(InitialDataStateTest, ARefreshRewritesTheCacheAndLeavesTheStatusAloneEvenOn401) {
  useDemoToken();
  Session& s = *session;
  ASSERT_TRUE(QCoro::waitFor(s.appState.getInitialData()));
  // Lets the first load's own cache write finish, so that it cannot land after the refresh and
  // replace what the refresh stored.
  settle();
  // Sets the tag at the service behind the app's back. The data loaded so far lack it, so finding
  // it in the cache and in the flags proves that both were updated by the refresh.
  service().request("POST", QStringLiteral("/v2/account/tag"), R"({"key":"feature_fresh","value":"true"})",
                    {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + s.client.token()->toUtf8()}});
  EXPECT_TRUE(QCoro::waitFor(s.appState.refreshAndCacheInitialData()));
  app::StartupCacheService cache{s.preferences};
  const auto cached = QCoro::waitFor(cache.getInitialData(QString::fromLatin1(kDemoUserId)));
  ASSERT_TRUE(cached);
  EXPECT_EQ((*cached)["user"]["tags"]["feature_fresh"].toString(), QStringLiteral("true"));
  EXPECT_TRUE(s.flags.getFlagByKey(QStringLiteral("feature_fresh")));

  // The same 401 that ends the session in the background refresh of getInitialData merely makes
  // this direct call return false: status and token stay as they were.
  service().scriptFault(initFault(401));
  EXPECT_FALSE(QCoro::waitFor(s.appState.refreshAndCacheInitialData()));
  EXPECT_EQ(s.appState.status(), RequestStatus::succeeded);
  EXPECT_TRUE(s.client.token());
}

TEST_F(InitialDataStateTest, ARefreshedTokenReachesTheRunnersUploader) {
  useDemoToken();
  Session& s = *session;
  ASSERT_TRUE(QCoro::waitFor(s.appState.getInitialData()));
  const QString before = *s.client.token();
  ASSERT_TRUE(QCoro::waitFor(s.client.refreshAccessToken()));
  const QString after = *s.client.token();
  // Without a really new token the comparison with the uploader's token would prove nothing.
  ASSERT_NE(after, before);
  // The runner is told over the channel after the refresh has returned, so the call has to be
  // waited for.
  ASSERT_TRUE(testsupport::waitUntil([&] { return s.runner.methods().contains(QStringLiteral("updateNativeAuthToken")); }));
  EXPECT_EQ(s.runner.calls.last().arguments.value("authToken").toString(), after);
  EXPECT_TRUE(log.has(QStringLiteral("🔄 Token refreshed — syncing native upload layer")));
}

}  // namespace
}  // namespace sessionit
