/*
 * Checks the life of a session token in ApiClient: loading it from the keychain or a development
 * variable, saving it with its expiry, timing the refresh, clearing it and reading claims from the
 * JWT. saveToken writes the store and starts the timer when an expiry is known; initializeToken
 * builds the same state from the store, and clearToken removes both. Several clients on one store
 * play the part of restarts. Results are read from the store's entries, the client's getters and
 * the log.
 */
#include "LogCapture.h"
#include "MemorySecureStore.h"
#include "SessionTestKit.h"
#include "services/ApiClient.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

using namespace std::chrono_literals;
using app::ApiClient;
using sessiontest::makeJwt;
using sessiontest::makeJwtExpiringAt;
using sessiontest::ScopedEnv;

// Virtual time, an in-memory keychain and a client whose requests go to a
// closed loopback port (a refresh that the timer starts fails at once).
class TokenLifecycleTest : public ::testing::Test {
 protected:
  // Config raises an error when read before it is initialized, so this runs ahead of the first
  // test and serves the whole suite.
  static void SetUpTestSuite() {
    sessiontest::initializeConfig(QStringLiteral("http://127.0.0.1:%1/v2").arg(sessiontest::closedLoopbackPort()));
  }

  std::unique_ptr<ApiClient> newClient() { return std::make_unique<ApiClient>(store_.service()); }
  // Counts from the virtual clock's present time, so the same argument gives a later moment once a
  // test has advanced the clock.
  QDateTime in(std::chrono::milliseconds left) const { return time_.clock.now().addMSecs(left.count()); }

  // Keeps a development token from the machine's own environment out of the tests, where it would
  // win over the stored one. A row that wants one sets it for itself.
  ScopedEnv noDevToken_{"DEV_VANTREL_TOKEN", std::nullopt};
  sessiontest::VirtualTime time_;
  sessiontest::MemorySecureStore store_;
  sessiontest::LogCapture log_;
};

TEST_F(TokenLifecycleTest, RefreshTimerRunsAnHourBeforeExpiryOrAt80PercentButNotBeforeAMinute) {
  struct Case {
    const char* name;
    std::chrono::milliseconds left;
    std::optional<std::chrono::milliseconds> delay;  // none: refreshes at once
  };
  // With an hour or more left the timer is due 60 minutes before expiry: 24 h gives 23 h. Below
  // that it is 80 percent: 30 min gives 24 min. Either result is raised to at least 60 s: 60 min
  // 30 s would give 30 s, 70 s would give 56 s, and exactly 60 minutes would give 0.
  const std::vector<Case> cases = {
      {"24 hours", 24h, 23h},
      {"2 hours", 2h, 1h},
      {"30 minutes", 30min, 24min},
      {"exactly 60 minutes", 60min, 60s},
      {"60 minutes 30 seconds", 60min + 30s, 60s},
      {"70 seconds", 70s, 60s},
      {"expired", -1s, std::nullopt},
  };
  const QString fired = QStringLiteral("⏰ Proactive token refresh triggered");
  for (const Case& c : cases) {
    log_.clear();
    // A new client for each row, so no timer of an earlier row can write the line searched for.
    // The clock keeps the advances of earlier rows, which is why the expiry is worked out anew
    // from c.left.
    auto client = newClient();
    QCoro::waitFor(client->saveToken(makeJwtExpiringAt(in(c.left))));
    if (!c.delay) {
      EXPECT_TRUE(log_.has("⚠️ Token expired during timer scheduling – triggering refresh")) << c.name;
      EXPECT_FALSE(client->isRefreshTimerActive()) << c.name;
      continue;
    }
    EXPECT_TRUE(client->isRefreshTimerActive()) << c.name;
    // Nothing may fire one millisecond before the delay, and the timer must have fired at the
    // delay, which pins it down to the millisecond.
    time_.clock.advance(*c.delay - 1ms);
    EXPECT_FALSE(log_.has(fired)) << c.name;
    time_.clock.advance(1ms);
    EXPECT_TRUE(log_.has(fired)) << c.name;
  }
}

TEST_F(TokenLifecycleTest, InitializeTokenLoadsTheSessionFromTheKeychain) {
  const QString twoHours = makeJwtExpiringAt(in(2h));
  const QString noExp = makeJwt({{"sub", "usr_1"}});
  struct Case {
    const char* name;
    QMap<QString, QString> keychain;
    std::optional<QString> devToken;
    bool result;
    std::optional<QString> token;
    std::optional<QDateTime> expiry;
    bool timer;
    QString logLine;
  };
  // The expiry entry holds milliseconds since the epoch. In the first row it says 3 h while the
  // JWT says 2 h, so the expected 3 h shows that the entry wins; "abc" cannot be read and the
  // JWT's 2 h is used. "dev-token" is no JWT, so it has neither an expiry nor a timer.
  const std::vector<Case> cases = {
      {"token with expiry entry", {{"token", twoHours}, {"token_expiry", QString::number(in(3h).toMSecsSinceEpoch())}},
       std::nullopt, true, twoHours, in(3h), true, "🔐 Using token from secure storage"},
      {"unreadable expiry entry: the JWT's", {{"token", twoHours}, {"token_expiry", "abc"}}, std::nullopt, true,
       twoHours, in(2h), true, "🔐 Using token from secure storage"},
      {"no exp claim: no timer", {{"token", noExp}}, std::nullopt, true, noExp, std::nullopt, false,
       "🔐 Using token from secure storage"},
      {"empty token", {{"token", ""}, {"token_expiry", "1"}}, std::nullopt, false, std::nullopt, std::nullopt, false,
       "⚠️ Token from storage is empty"},
      {"nothing stored", {}, std::nullopt, false, std::nullopt, std::nullopt, false,
       "❌ No token found in config or storage during initialization"},
      {"development token wins", {{"token", twoHours}}, QString("dev-token"), true, QString("dev-token"), std::nullopt,
       false, "🔐 Using development token from config"},
  };
  for (const Case& c : cases) {
    log_.clear();
    store_.entries = c.keychain;
    ScopedEnv dev("DEV_VANTREL_TOKEN", c.devToken);
    auto client = newClient();
    // The spy must be connected before the load to see its signal, which is expected even when no
    // token is found.
    QSignalSpy changed(client.get(), &ApiClient::changed);
    EXPECT_EQ(QCoro::waitFor(client->initializeToken()), c.result) << c.name;
    EXPECT_EQ(client->token(), c.token) << c.name;
    EXPECT_EQ(client->tokenExpiry(), c.expiry) << c.name;
    EXPECT_EQ(client->isRefreshTimerActive(), c.timer) << c.name;
    EXPECT_TRUE(log_.has(c.logLine)) << c.name;
    EXPECT_GE(changed.count(), 1) << c.name;
  }
  // The development token is stored like a refreshed one.
  EXPECT_EQ(store_.entries.value("token"), "dev-token");
}

// Start-up reads the entries ahead; the first load takes that answer, and
// whatever is stored after the read ahead wins over it.
TEST_F(TokenLifecycleTest, TheLoadTakesTheEntriesReadAheadOnceAndAWriteOrClearDropsThem) {
  const QString stored = makeJwtExpiringAt(in(2h));
  store_.entries = {{"token", stored}, {"token_expiry", QString::number(in(2h).toMSecsSinceEpoch())}};
  // This client is a temporary and is gone after the statement, so the entries read ahead must
  // outlive it for another client to take them.
  newClient()->readStoredTokenAhead();
  // Changed behind the service's back: only a new read of the store would see it.
  const QString other = makeJwtExpiringAt(in(5h));
  store_.entries = {{"token", other}, {"token_expiry", QString::number(in(5h).toMSecsSinceEpoch())}};
  auto first = newClient();
  EXPECT_TRUE(QCoro::waitFor(first->initializeToken()));
  // The store already holds the 5 h token by now, so getting the 2 h one proves that the load used
  // the early answer.
  EXPECT_EQ(first->token(), stored);
  EXPECT_EQ(first->tokenExpiry(), in(2h));
  // Taken once: the next load reads the store.
  auto second = newClient();
  EXPECT_TRUE(QCoro::waitFor(second->initializeToken()));
  EXPECT_EQ(second->token(), other);
  EXPECT_EQ(second->tokenExpiry(), in(5h));

  // A sign-in after the read ahead: its token and expiry, not the early answer.
  newClient()->readStoredTokenAhead();
  const QString signedIn = makeJwtExpiringAt(in(3h));
  // Another client does the saving, so the write must drop the early answer for later clients too,
  // not just for itself.
  QCoro::waitFor(newClient()->saveToken(signedIn));
  auto afterSignIn = newClient();
  EXPECT_TRUE(QCoro::waitFor(afterSignIn->initializeToken()));
  EXPECT_EQ(afterSignIn->token(), signedIn);
  EXPECT_EQ(afterSignIn->tokenExpiry(), in(3h));

  // A sign-out after the read ahead: no token.
  newClient()->readStoredTokenAhead();
  QCoro::waitFor(afterSignIn->clearToken());
  auto afterSignOut = newClient();
  EXPECT_FALSE(QCoro::waitFor(afterSignOut->initializeToken()));
  EXPECT_EQ(afterSignOut->token(), std::nullopt);

  // A keychain that was unavailable when read ahead: that answer, logged as a failed read.
  store_.entries = {{"token", stored}};
  store_.available = false;
  newClient()->readStoredTokenAhead();
  store_.available = true;
  log_.clear();
  // The store is available again, so a fresh read would have found the token; false can only come
  // from the failed read that was kept.
  EXPECT_FALSE(QCoro::waitFor(newClient()->initializeToken()));
  EXPECT_TRUE(log_.has("⚠️ Keychain read failed for \"token\": no secret service"));
}

TEST_F(TokenLifecycleTest, SavingATokenWithoutExpiryDropsThePreviousExpiryEntry) {
  auto client = newClient();
  QCoro::waitFor(client->saveToken(makeJwtExpiringAt(in(2h))));
  ASSERT_TRUE(store_.entries.contains("token_expiry"));
  const QString noExp = makeJwt({{"sub", "usr_1"}});
  // The old entry has to be removed, not just left unwritten: a stored expiry wins over the JWT,
  // so the next start would pair the new token with the old 2 h expiry.
  QCoro::waitFor(client->saveToken(noExp));
  EXPECT_EQ(store_.entries.value("token"), noExp);
  EXPECT_FALSE(store_.entries.contains("token_expiry"));
  EXPECT_FALSE(client->isRefreshTimerActive());
  EXPECT_TRUE(log_.has("ℹ️ Token expiry not present; refresh scheduling skipped"));

  // Next start: the token is taken without an expiry left over from the old one.
  auto restarted = newClient();
  EXPECT_TRUE(QCoro::waitFor(restarted->initializeToken()));
  EXPECT_EQ(restarted->tokenExpiry(), std::nullopt);
}

TEST_F(TokenLifecycleTest, SaveWritesBothEntriesAndClearRemovesThem) {
  auto client = newClient();
  QSignalSpy changed(client.get(), &ApiClient::changed);
  const QDateTime expiry = in(5h);
  QCoro::waitFor(client->saveToken(makeJwtExpiringAt(expiry)));
  EXPECT_EQ(store_.entries.value("token_expiry"), QString::number(expiry.toMSecsSinceEpoch()));

  QCoro::waitFor(client->clearToken());
  EXPECT_TRUE(store_.entries.isEmpty());
  EXPECT_EQ(client->token(), std::nullopt);
  EXPECT_FALSE(client->isRefreshTimerActive());
  // One signal for the save and one for the clear.
  EXPECT_EQ(changed.count(), 2);
  // The timer was due 4 h after the save, so a timer that survived clearToken would have fired
  // within these 10 h.
  time_.clock.advance(10h);
  EXPECT_FALSE(log_.has("⏰ Proactive token refresh triggered"));
}

TEST_F(TokenLifecycleTest, WithTheKeychainUnavailableTheTokenLivesInMemoryForTheRun) {
  // Stays unavailable to the end of the test, so a successful load below can only take the token
  // from memory.
  store_.available = false;
  auto client = newClient();
  const QString token = makeJwtExpiringAt(in(2h));
  QCoro::waitFor(client->saveToken(token));
  EXPECT_EQ(client->token(), token);
  EXPECT_TRUE(log_.has("❌ Keychain write failed for \"token\": "));
  // Loading the session again (before each initial-data load) keeps it.
  EXPECT_TRUE(QCoro::waitFor(client->initializeToken()));
  EXPECT_EQ(client->token(), token);
  EXPECT_TRUE(client->isRefreshTimerActive());

  // After sign-out nothing is held any more.
  QCoro::waitFor(client->clearToken());
  // Shows that clearToken drops the copy in memory as well, although the keychain cannot be
  // reached.
  EXPECT_FALSE(QCoro::waitFor(client->initializeToken()));
}

TEST_F(TokenLifecycleTest, RefreshWithoutATokenSendsNothing) {
  auto client = newClient();
  EXPECT_FALSE(QCoro::waitFor(client->refreshAccessToken()));
  EXPECT_TRUE(log_.has("⚠️ Cannot refresh token: no cached token"));
  EXPECT_FALSE(log_.has("/account/refresh"));
}

TEST_F(TokenLifecycleTest, ClaimsAreReadFromTheJwtPayload) {
  const qint64 exp = 1767225600;  // 2026-01-01T00:00:00Z
  // Builds a token around an exact payload text, in base64url without padding as JWTs use it. The
  // 19 bytes of the row below become 26 characters, which is 2 modulo 4, so the decoder must cope
  // with the missing padding.
  const auto payloadOf = [](const QByteArray& json) {
    return QStringLiteral("aGVhZGVy.%1.c2ln").arg(QString::fromLatin1(
        json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
  };
  struct Case {
    const char* name;
    QString token;
    std::optional<qint64> expiry;
    std::optional<QString> userId;
  };
  // The user id is taken from sub, then userId, then id. A null sub counts as absent and lets id
  // through, but a sub of 42 ends the search with no id at all. An expiry must be a whole JSON
  // number: 1.5 and a number written as text both give none. The payload of 17 characters is 1
  // modulo 4, a length no base64 text can have.
  const std::vector<Case> cases = {
      {"sub and exp", makeJwt({{"sub", "usr_a"}, {"userId", "usr_b"}, {"exp", exp}}), exp, QString("usr_a")},
      {"userId when no sub", makeJwt({{"userId", "usr_b"}, {"id", "usr_c"}}), std::nullopt, QString("usr_b")},
      {"id last", makeJwt({{"id", "usr_c"}, {"sub", QJsonValue()}}), std::nullopt, QString("usr_c")},
      {"sub not text", makeJwt({{"sub", 42}, {"id", "usr_c"}}), std::nullopt, std::nullopt},
      {"exp not whole", makeJwt({{"exp", 1.5}, {"sub", "u"}}), std::nullopt, QString("u")},
      {"exp as text", makeJwt({{"exp", "1767225600"}}), std::nullopt, std::nullopt},
      {"two dots, payload not JSON", "a.bm90IGpzb24.c", std::nullopt, std::nullopt},
      {"payload of length 1 modulo 4", "a.eyJzdWIiOiJ1In0xx.c", std::nullopt, std::nullopt},
      {"unpadded payload of length 2 modulo 4", payloadOf(R"({"exp": 1767225600})"), exp, std::nullopt},
      {"two parts", "abc.def", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    store_.entries = {{"token", c.token}};
    auto client = newClient();
    // The user id is read from the token the client has loaded, so the load must come first;
    // decodeTokenExpiry is static and takes the text itself. The load's result is not checked
    // here, as only the claims matter.
    QCoro::waitFor(client->initializeToken());
    const auto expiry = ApiClient::decodeTokenExpiry(c.token);
    EXPECT_EQ(expiry ? std::optional<qint64>(expiry->toSecsSinceEpoch()) : std::nullopt, c.expiry) << c.name;
    EXPECT_EQ(client->extractUserIdFromToken(), c.userId) << c.name;
  }
}

}  // namespace
