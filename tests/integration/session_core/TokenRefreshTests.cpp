/*
 * Tests how ApiClient replaces its access token: a POST to /v2/account/refresh, shared by
 * concurrent callers, whose answer either yields a new token or leaves the old one in place. Tests
 * sign in through signIn(), script an answer with answerRefresh() or let the fake service answer
 * by itself, then compare the client's token, the keychain entries, the log and the recorded
 * requests. The last two tests reach the refresh by other routes: the expiry timer on a virtual
 * clock, and initializeToken() on a client built over stored entries.
 */
#include "SessionServiceTest.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

using namespace std::chrono_literals;
using app::ApiClient;
using sessiontest::run;
using testsupport::ScriptedFault;

class TokenRefreshTest : public sessiontest::SessionServiceTest {
 protected:
  // The path is the one the service sees, with the /v2 prefix. A delay keeps the refresh in flight
  // long enough for a second caller to join it.
  void answerRefresh(int status, QJsonValue body, int delayMs = 0) {
    ScriptedFault fault;
    fault.method = "POST";
    fault.path = "/v2/account/refresh";
    fault.status = status;
    fault.body = body;
    fault.delayMs = delayMs;
    service().scriptFault(fault);
  }
};

TEST_F(TokenRefreshTest, RefreshStoresTheNewTokenAndRunsTheHook) {
  const QString old = signIn();
  QStringList refreshed;
  client->onTokenRefreshed = [&](const QString& token) { refreshed << token; };
  // Attached after signIn(), so the count below covers the refresh alone and not the token saved
  // at sign-in.
  QSignalSpy changed(client.get(), &ApiClient::changed);
  service().clearRequests();

  EXPECT_TRUE(QCoro::waitFor(client->refreshAccessToken()));
  ASSERT_TRUE(client->token());
  const QString fresh = *client->token();
  EXPECT_NE(fresh, old);
  // Comparing the whole list also proves that the hook ran exactly once.
  EXPECT_EQ(refreshed, QStringList{fresh});
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(keychain.entries.value("token"), fresh);
  ASSERT_TRUE(client->tokenExpiry());
  // The expiry is stored as decimal text in milliseconds since the epoch, the same form the
  // start-up test writes to plant an expired token.
  EXPECT_EQ(keychain.entries.value("token_expiry"), QString::number(client->tokenExpiry()->toMSecsSinceEpoch()));
  EXPECT_TRUE(client->isRefreshTimerActive());

  const auto sent = requestsTo("/v2/account/refresh");
  ASSERT_EQ(sent.size(), 1);
  // The refresh authenticates with the token it is about to replace; the body stays empty.
  EXPECT_EQ(header(sent[0], "Authorization"), "Bearer " + old);
  EXPECT_EQ(sent[0]["body"].toString(), "");
  EXPECT_FALSE(log.has("📤 POST request to /account/refresh"));
}

TEST_F(TokenRefreshTest, TwoConcurrentRefreshesSendOnePostAndGetTheSameToken) {
  signIn();
  service().clearRequests();
  answerRefresh(200, QJsonObject{{"success", true}, {"data", QJsonObject{{"accessToken", "shared-new-token"}}}}, 200);
  auto first = client->refreshAccessToken();
  auto second = client->refreshAccessToken();
  // Checked before anything is awaited: the second call has already found the first one's flight
  // and joined it.
  EXPECT_TRUE(log.has("🔄 Refresh already in progress – awaiting result"));
  // Awaited in reverse order, so the joined call must finish without the test having waited on the
  // first.
  EXPECT_TRUE(QCoro::waitFor(std::move(second)));
  EXPECT_TRUE(QCoro::waitFor(std::move(first)));
  EXPECT_EQ(client->token(), QString("shared-new-token"));
  EXPECT_EQ(requestsTo("/v2/account/refresh").size(), 1);

  // A call after the flight ended starts a new one.
  EXPECT_TRUE(QCoro::waitFor(client->refreshAccessToken()));
  // The record was not cleared in between: one POST from the shared flight plus this new one.
  EXPECT_EQ(requestsTo("/v2/account/refresh").size(), 2);
}

// A caller that joined a failing flight gets false as well and must not send a POST of its own, so
// one request is recorded for two failures.
TEST_F(TokenRefreshTest, ConcurrentCallersShareAFailureToo) {
  const QString old = signIn();
  answerRefresh(503, QJsonObject{{"message", "busy"}}, 200);
  auto first = client->refreshAccessToken();
  auto second = client->refreshAccessToken();
  EXPECT_FALSE(QCoro::waitFor(std::move(first)));
  EXPECT_FALSE(QCoro::waitFor(std::move(second)));
  EXPECT_EQ(client->token(), old);
  EXPECT_EQ(requestsTo("/v2/account/refresh").size(), 1);
}

TEST_F(TokenRefreshTest, RefreshAnswersDecideWhetherATokenIsTaken) {
  struct Case {
    const char* name;
    int status;
    QJsonValue body;
    // Scripted separately in the loop, because answerRefresh() has no parameter for it.
    bool malformed;
    std::optional<QString> newToken;  // none: the old one stays
    QString logLine;
  };
  // Status 200 alone does not decide. A top-level token is taken even with no success flag, while
  // an empty accessToken or success false leaves the old token in place.
  const std::vector<Case> cases = {
      {"data.accessToken", 200, QJsonObject{{"success", true}, {"data", QJsonObject{{"accessToken", "tok-data"}}}},
       false, QString("tok-data"), "✅ Token refreshed successfully"},
      {"top-level token without success", 200, QJsonObject{{"token", "tok-top"}}, false, QString("tok-top"),
       "✅ Token refreshed successfully"},
      {"empty accessToken", 200, QJsonObject{{"success", true}, {"data", QJsonObject{{"accessToken", ""}}}}, false,
       std::nullopt, "⚠️ Refresh response missing access token"},
      {"success false", 200, QJsonObject{{"success", false}}, false, std::nullopt,
       "⚠️ Token refresh failed: status 200, data: keys [success]"},
      {"unauthorized", 401, QJsonObject{{"message", "Unauthorized"}}, false, std::nullopt,
       "⚠️ Token refresh failed: status 401, data: keys [message]"},
      {"malformed body", 200, QJsonValue(), true, std::nullopt, "❌ Token refresh error"},
  };
  const QString old = signIn();
  for (const Case& c : cases) {
    // An accepted case leaves its own token behind, such as tok-data; the next case needs the old
    // one back to compare against.
    QCoro::waitFor(client->saveToken(old));
    // Read after the save, since this is the value that a refused refresh must leave untouched.
    const auto expiry = client->tokenExpiry();
    service().clearFaults();
    // Two cases expect the same success line, so the first one's entry must not count for the
    // second.
    log.clear();
    if (c.malformed) {
      ScriptedFault fault;
      fault.path = "/v2/account/refresh";
      fault.malformed = true;
      service().scriptFault(fault);
    } else {
      answerRefresh(c.status, c.body);
    }
    EXPECT_EQ(QCoro::waitFor(client->refreshAccessToken()), c.newToken.has_value()) << c.name;
    EXPECT_EQ(client->token(), c.newToken.value_or(old)) << c.name;
    if (!c.newToken) {
      EXPECT_EQ(client->tokenExpiry(), expiry) << c.name;
    }
    EXPECT_TRUE(log.has(c.logLine)) << c.name << "\n" << qPrintable(log.messages().join('\n'));
  }
}

TEST_F(TokenRefreshTest, FailureLogShowsTheBodysKeysNotItsValues) {
  const QString old = signIn();
  answerRefresh(403, QJsonObject{{"message", "denied"}, {"data", QJsonObject{{"accessToken", "leaked-new-token"}}}});
  EXPECT_FALSE(QCoro::waitFor(client->refreshAccessToken()));
  EXPECT_EQ(client->token(), old);
  // QJsonObject keeps its keys sorted, so data comes before message although the body above names
  // message first.
  EXPECT_TRUE(log.has("⚠️ Token refresh failed: status 403, data: keys [data, message]"));
  EXPECT_FALSE(log.lines().join('\n').contains("leaked-new-token"));
}

TEST_F(TokenRefreshTest, TheTimerRefreshesAnHourBeforeExpiryOnVirtualTime) {
  // The fake's tokens expire 24 h after the real now.
  sessiontest::VirtualTime time(QDateTime::currentDateTimeUtc());
  // The fixture's client was built in SetUp(), before the virtual clock existed; this one is built
  // under it, so that advancing the clock reaches its refresh timer.
  auto timed = std::make_unique<ApiClient>(keychain.service());
  client.swap(timed);
  const QString first = signIn();
  ASSERT_TRUE(client->isRefreshTimerActive());
  service().clearRequests();

  // A 24 h token is due for refresh at 23 h. At 22 h 55 min nothing may have been sent; the next
  // step lands at 23 h and 2 s, the extra seconds covering the time between starting the clock and
  // signing in.
  time.clock.advance(23h - 5min);
  testsupport::drainEvents();
  EXPECT_TRUE(requestsTo("/v2/account/refresh").isEmpty());
  time.clock.advance(5min + 2s);
  // Advancing the clock only triggers the refresh; the answer still arrives through the real event
  // loop.
  ASSERT_TRUE(testsupport::waitUntil([&] { return client->token() != first; }));
  EXPECT_EQ(requestsTo("/v2/account/refresh").size(), 1);
  // The new token has to arm the timer again, or the session would be refreshed just once.
  EXPECT_TRUE(client->isRefreshTimerActive());
  EXPECT_EQ(keychain.entries.value("token"), *client->token());
}

TEST_F(TokenRefreshTest, AnExpiredStoredTokenIsRefreshedAtStartOrCleared) {
  const QString token = signIn();
  const QString past = QString::number(QDateTime::currentDateTimeUtc().addSecs(-60).toMSecsSinceEpoch());

  // The service still knows it: refreshed.
  keychain.entries = {{"token", token}, {"token_expiry", past}};
  // A second client over the same keychain stands for a restart of the app: it knows nothing but
  // the stored entries.
  ApiClient restarted(keychain.service());
  EXPECT_TRUE(QCoro::waitFor(restarted.initializeToken()));
  EXPECT_NE(restarted.token(), token);
  EXPECT_TRUE(log.has("✅ Token refreshed successfully on startup"));

  // The service refuses it: cleared.
  keychain.entries = {{"token", "unknown-token"}, {"token_expiry", past}};
  ApiClient refused(keychain.service());
  EXPECT_FALSE(QCoro::waitFor(refused.initializeToken()));
  EXPECT_EQ(refused.token(), std::nullopt);
  // Both the token and its expiry are removed, so the next start finds nothing to refresh.
  EXPECT_TRUE(keychain.entries.isEmpty());
  EXPECT_TRUE(log.has("❌ Token refresh failed - clearing expired token"));
}

}  // namespace
