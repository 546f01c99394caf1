/*
 * Follows a social sign-in from the page it opens to the callback link that ends it. start()
 * launches a coroutine that opens a page through the recording launcher and then waits. The test
 * reads the state from that page's redirect URL and hands a link to the relay, which completes the
 * sign-in only when the state matches. The outcome is written to a PendingSignIn shared by
 * coroutine and test. Tests that look at the log also require that no state or token shows up
 * there.
 */
#include "LogCapture.h"
#include "SessionTestKit.h"
#include "TestWait.h"
#include "services/ApiClient.h"
#include "services/AuthCallbackRelay.h"
#include "services/AppException.h"
#include "services/AuthService.h"
#include "services/UrlLauncher.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

#include <memory>

namespace {

using app::AuthService;
using app::SocialAuthProvider;
using sessiontest::ScopedEnv;

// A browser that only remembers the pages it was asked to open.
class RecordingLauncher : public app::UrlLauncher {
 public:
  // The page is kept even when the answer is false, so a failed attempt can be seen too.
  bool openUrl(const QUrl& url) override {
    opened << url;
    return opens;
  }
  QList<QUrl> opened;
  bool opens = true;
};

// A social sign-in waiting in the background, its result kept when it ends.
struct PendingSignIn {
  // Three outcomes: unset while waiting or after a failure, set but empty inside when the sign-in
  // ended without a token, and set with the token.
  std::optional<std::optional<QString>> result;  // outer: finished
  std::optional<QString> failure;                // what it raised
};

// The coroutine holds its own share of the result, so it has a place to write even if the test has
// let go of its copy. The service is only referenced and must outlive the wait; here it is a
// member of the fixture.
QCoro::Task<> runSignIn(AuthService& auth, SocialAuthProvider provider, std::shared_ptr<PendingSignIn> out) {
  try {
    auto launch = auth.launchAuthUrl2(provider);
    out->result = co_await launch;
  } catch (const app::AppException& e) {
    out->failure = e.message();
  }
}

class SocialSignInCallbackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Set before the configuration is initialised, so that it can be read there. Pages are only
    // recorded, so nothing has to listen on this port.
    qputenv("AUTH_BASE_URL_V1", "http://127.0.0.1:9/v1");
    sessiontest::initializeConfig(QStringLiteral("http://127.0.0.1:%1/v2").arg(sessiontest::closedLoopbackPort()));
  }

  // Starts a sign-in; the page it opened and the state in its redirect URL.
  std::shared_ptr<PendingSignIn> start(SocialAuthProvider provider = SocialAuthProvider::google) {
    auto pending = std::make_shared<PendingSignIn>();
    // A QCoro task starts running at once, up to its first suspension, and goes on after its
    // handle is dropped at the end of start().
    auto task = runSignIn(auth, provider, pending);
    Q_UNUSED(task);
    // Lets the sign-in reach its wait for the callback, or its failure, before the test looks.
    testsupport::drainEvents();
    return pending;
  }

  void deliver(const QString& link) {
    // The waiting coroutine may resume through the event loop, so events are drained before the
    // caller checks the result.
    relay.deliver(link);
    testsupport::drainEvents();
  }

  QUrl redirectOf(const QUrl& page) const {
    // The redirect is a whole URL inside a query value. It has to be fully decoded before its own
    // query can be parsed.
    return QUrl(QUrlQuery(page).queryItemValue(QStringLiteral("redirectUrl"), QUrl::FullyDecoded));
  }
  QString stateOfLastPage() const {
    // Belongs to the newest sign-in, and needs at least one opened page.
    return QUrlQuery(redirectOf(launcher.opened.last())).queryItemValue(QStringLiteral("state"));
  }

  // Declared ahead of the service, so the scheme is in the environment before the service is made.
  ScopedEnv scheme_{"CALLBACK_URL_SCHEME", QStringLiteral("vantrel")};
  sessiontest::LogCapture log;
  app::ApiClient client;
  RecordingLauncher launcher;
  app::AuthCallbackRelay relay;
  AuthService auth{client, launcher, relay};
};

// The sign-in page of the app is shown only once the browser opened: without
// one the user stays where they were, with the error.
TEST_F(SocialSignInCallbackTest, TheBrowserOpenedHookRunsOnlyWhenABrowserOpened) {
  // The first pass leaves its sign-in waiting, and the second starts another on the same service.
  for (const bool opens : {true, false}) {
    SCOPED_TRACE(opens ? "a browser opens" : "no browser");
    launcher.opens = opens;
    int hooked = 0;
    auto out = std::make_shared<PendingSignIn>();
    // Everything is passed as a parameter because this lambda is a temporary: it is gone after
    // this statement while the coroutine still waits, and captures would be gone with it.
    auto task = [](AuthService& auth, std::shared_ptr<PendingSignIn> out, int& hooked) -> QCoro::Task<> {
      try {
        auto launch = auth.launchAuthUrl2(SocialAuthProvider::google, std::nullopt, [&hooked] { ++hooked; });
        out->result = co_await launch;
      } catch (const app::AppException& e) {
        out->failure = e.message();
      }
    }(auth, out, hooked);
    testsupport::drainEvents();
    // The hook must have run by now although no callback has come, so it marks the opening of the
    // browser and not the end of the sign-in.
    EXPECT_EQ(hooked, opens ? 1 : 0);
    if (opens) {
      EXPECT_FALSE(out->result) << "still waiting for the callback";
    } else {
      EXPECT_EQ(out->failure, QStringLiteral("Could not open the browser to sign in"));
    }
  }
}

// Covers the address of the page, its redirect and the state, then starts a second sign-in while
// the first still waits.
TEST_F(SocialSignInCallbackTest, OpensTheProviderPageWithARedirectThatCarriesAOneTimeState) {
  auto first = start(SocialAuthProvider::apple);
  ASSERT_EQ(launcher.opened.size(), 1);
  const QUrl page = launcher.opened.first();
  EXPECT_EQ(page.toString(QUrl::RemoveQuery), QStringLiteral("http://127.0.0.1:9/v1/auth/apple"));
  const QUrl redirect = redirectOf(page);
  EXPECT_EQ(redirect.scheme(), QStringLiteral("vantrel"));
  EXPECT_EQ(redirect.host(), QStringLiteral("callback"));
  const QString state = stateOfLastPage();
  // Only a lower bound, so the state may grow longer without a change here.
  EXPECT_GE(state.size(), 20);

  auto second = start(SocialAuthProvider::google);
  EXPECT_NE(stateOfLastPage(), state) << "every sign-in draws its own state";
  // The newer sign-in gave up the first one.
  ASSERT_TRUE(first->result.has_value());
  // Being given up is a normal end without a token, not a failure: the outer value is set and the
  // inner one is empty.
  EXPECT_FALSE(first->result->has_value());
  EXPECT_FALSE(second->result.has_value());

  for (const QString& line : log.lines()) EXPECT_FALSE(line.contains(state)) << qPrintable(line);
}

// Links with the right state end the sign-in, whether the state and the token stand in the query
// or in the fragment. The others must leave it waiting, which the second link then proves.
TEST_F(SocialSignInCallbackTest, TheTokenIsTakenFromEveryFormOfCallbackThatCarriesTheState) {
  struct Case {
    const char* name;
    const char* link;  // %1: the sign-in's state
    bool completes;
    std::optional<QString> token;
  };
  const std::vector<Case> cases = {
      {"query", "vantrel://callback?state=%1&token=tok-q", true, QStringLiteral("tok-q")},
      {"fragment beginning with ?", "vantrel://callback?state=%1#?token=tok-f", true, QStringLiteral("tok-f")},
      {"state and token in the fragment", "vantrel://callback#?token=tok-f2&state=%1", true, QStringLiteral("tok-f2")},
      {"path fragment with a query", "vantrel://callback?state=%1#/auth/done?token=tok-p", true, QStringLiteral("tok-p")},
      {"encoded token", "vantrel://callback?state=%1&token=a%2Bb%3Dc", true, QStringLiteral("a+b=c")},
      {"scheme in capitals", "VANTREL://Callback?state=%1&token=tok-c", true, QStringLiteral("tok-c")},
      {"no token", "vantrel://callback?state=%1", true, std::nullopt},
      {"empty token", "vantrel://callback?state=%1&token=", true, std::nullopt},
      {"wrong state", "vantrel://callback?state=x%1&token=forged", false, std::nullopt},
      {"no state", "vantrel://callback?token=forged", false, std::nullopt},
      {"another link of the app", "vantrel://share/abc?state=%1&token=forged", false, std::nullopt},
      {"another scheme", "https://callback/?state=%1&token=forged", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A sign-in of its own for each case; the one before has ended by then, so just one is
    // waiting.
    auto pending = start();
    const QString state = stateOfLastPage();
    // A single arg() replaces only the lowest numbered marker. In "state=%1&token=a%2Bb%3Dc" the
    // state takes the place of %1, while %2B and %3D stay as percent codes and decode to "a+b=c".
    deliver(QString::fromLatin1(c.link).arg(state));
    ASSERT_EQ(pending->result.has_value(), c.completes);
    if (c.completes) {
      // A missing and an empty token both have to give no value, so the caller never sees an empty
      // string as a token.
      EXPECT_EQ(*pending->result, c.token);
      continue;
    }
    // Still waiting: the real callback still signs the user in.
    deliver(QStringLiteral("vantrel://callback?state=%1&token=real").arg(state));
    ASSERT_TRUE(pending->result.has_value());
    EXPECT_EQ(*pending->result, QStringLiteral("real"));
  }
  // The search goes by marks put into the tokens above; the token of a new case needs one of them
  // to be covered.
  for (const QString& line : log.lines()) {
    EXPECT_FALSE(line.contains(QLatin1String("tok-")) || line.contains(QLatin1String("real")) ||
                 line.contains(QLatin1String("forged")))
        << "a log line holds a token: " << qPrintable(line);
  }
}

TEST_F(SocialSignInCallbackTest, ACallbackWithoutAWaitingSignInOrAfterItEndedSignsNobodyIn) {
  deliver(QStringLiteral("vantrel://callback?token=early"));  // nobody waits: nothing happens

  auto pending = start();
  // Read before the next start(), after which stateOfLastPage() gives another state.
  const QString state = stateOfLastPage();
  deliver(QStringLiteral("vantrel://callback?state=%1&token=first").arg(state));
  ASSERT_TRUE(pending->result.has_value());
  EXPECT_EQ(*pending->result, QStringLiteral("first"));

  // The same link again (replayed) finds nothing waiting for it.
  auto next = start();
  deliver(QStringLiteral("vantrel://callback?state=%1&token=replayed").arg(state));
  // The new sign-in drew its own state, so the old link does not match it and it keeps waiting.
  EXPECT_FALSE(next->result.has_value());
}

TEST_F(SocialSignInCallbackTest, ABrowserThatDoesNotStartFailsTheSignIn) {
  launcher.opens = false;
  auto pending = start();
  EXPECT_FALSE(pending->result.has_value());
  // The sign-in ends by raising, so the failure holds the text while the result stays unset.
  EXPECT_EQ(pending->failure, QStringLiteral("Could not open the browser to sign in"));
}

// The redirect holds ?, & and = of its own. Unless these are encoded, "b=c" would turn into a
// parameter of the page. An old redirectUrl is replaced, not joined by a second one, which is why
// all values of that name are compared.
TEST(SocialAuthUrl, KeepsThePageParametersAndEncodesTheRedirect) {
  const QUrl page(QStringLiteral("https://auth.example/v1/auth/google?prompt=select%20account&scope=a+b&redirectUrl=old"));
  const QUrl url = AuthService::authUrlWithRedirect(page, QStringLiteral("vantrel://callback?state=a&b=c"));
  const QUrlQuery query(url);
  EXPECT_EQ(query.queryItemValue(QStringLiteral("prompt"), QUrl::FullyDecoded), QStringLiteral("select account"));
  EXPECT_EQ(query.allQueryItemValues(QStringLiteral("redirectUrl"), QUrl::FullyDecoded),
            QStringList{QStringLiteral("vantrel://callback?state=a&b=c")});
  EXPECT_FALSE(query.hasQueryItem(QStringLiteral("b"))) << "the redirect's own query stays inside it";
  // Compared in encoded form, since the page's "%20" and "+" must stay as written. The closing &
  // shows that the redirect comes after them.
  EXPECT_TRUE(url.query(QUrl::FullyEncoded).startsWith(QLatin1String("prompt=select%20account&scope=a+b&")));
}

TEST(SocialAuthProviderTexts, NamesRouteWordsButtonsAndIcons) {
  const SocialAuthProvider google = SocialAuthProvider::google;
  const SocialAuthProvider apple = SocialAuthProvider::apple;
  EXPECT_EQ(google.value(), QStringLiteral("google"));
  EXPECT_EQ(apple.buttonText(), QStringLiteral("Continue with Apple"));
  // The dark mode takes the white logo and the normal one the black; swapped names would be hard
  // to see on the background.
  EXPECT_EQ(apple.darkModeAssetName(), QStringLiteral("assets/icon/apple_logo_white.svg"));
  EXPECT_EQ(apple.assetName(), QStringLiteral("assets/icon/apple_logo_black.svg"));
  EXPECT_EQ(google.toString(), QStringLiteral("SocialAuthProvider.google"));
}

}  // namespace
