/*
 * Follows a user from sign-in to sign-out over the fake service: by email, after a restart, with
 * failing answers and through the browser. Signing in runs AuthProvider, which stores the token
 * and has AppState load the data; these reach settings, flags, teams and library in a fixed order,
 * and the start-up cache is written afterwards. Tests therefore check the applied state directly
 * after sign-in, but poll for the cache and for later requests. Signals are connected before the
 * action they observe, because order and first appearance are part of what is checked.
 */
#include "SessionHarness.h"
#include "TestWait.h"

#include "features/auth/screens/GoogleSignInCompact.h"
#include "widgets/navigation/AppNavigator.h"
#include "features/auth/screens/AuthScreenServices.h"
#include "services/StartupCacheService.h"
#include "features/settings/SettingsStatus.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QPointer>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace sessionit {
namespace {

using app::RequestStatus;

class SignInAndLoadTest : public SessionIntegrationTest {
 protected:
  // Returns after the whole sign-in including the load it starts, so callers can check the applied
  // data at once.
  bool signIn(const QString& password = QString::fromLatin1(kPassword)) {
    const QString email = QStringLiteral("demo@vantrel.test");
    return QCoro::waitFor(session->authProvider.signIn(email, password));
  }
};

TEST_F(SignInAndLoadTest, EmailSignInLoadsAppliesInOrderCachesSelectsTheTeamAndConfiguresTheUploader) {
  Session& s = *session;
  QStringList order;
  const auto note = [&order](const char* name) {
    // Keeps the first time a name is heard. Later changes of the same holder, such as one caused
    // by a follow-up request, do not disturb the order.
    if (!order.contains(QLatin1String(name))) order << QLatin1String(name);
  };
  QObject::connect(&s.settings, &app::SettingsProvider::changed, [&] { note("settings"); });
  QObject::connect(&s.flags, &app::FeatureFlagsProvider::changed, [&] { note("feature flags"); });
  QObject::connect(&s.teams, &app::TeamProvider::changed, [&] { note("teams"); });
  QObject::connect(&s.library, &app::LibraryProvider::changed, [&] {
    // The library also signals while it has no folders yet, which would place it too early in the
    // order.
    if (!s.library.folders().data.isEmpty()) note("folders");
  });

  ASSERT_TRUE(signIn());

  EXPECT_EQ(s.authProvider.state().signIn.status, RequestStatus::succeeded);
  EXPECT_EQ(s.appState.status(), RequestStatus::succeeded);
  EXPECT_EQ(order, (QStringList{"settings", "feature flags", "teams", "folders"}));
  ASSERT_TRUE(s.settings.user());
  EXPECT_EQ(s.settings.user()->email, QStringLiteral("demo@vantrel.test"));
  EXPECT_EQ(s.flags.tags().value(QStringLiteral("feature_calendar_event_notifications")), QStringLiteral("true"));
  ASSERT_TRUE(s.teams.selectedTeam());
  EXPECT_EQ(s.teams.selectedTeam()->teamId, QLatin1String(kDemoTeamId));
  EXPECT_EQ(s.teams.teams().size(), 2);
  EXPECT_EQ(s.preferences.getString(QStringLiteral("cachedTeamId")), QLatin1String(kDemoTeamId));
  EXPECT_EQ(s.library.folders().data.size(), 2);

  // Cached for the next start, under the token's user, once the library had its turn to paint.
  std::optional<QJsonObject> cached;
  app::StartupCacheService cache{s.preferences};
  // The cache is written after sign-in has returned, so one read could come too soon. The value is
  // kept outside the condition for the checks below.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    cached = QCoro::waitFor(cache.getInitialData(QString::fromLatin1(kDemoUserId)));
    return cached.has_value();
  }));
  const QJsonObject initial = *cached;
  EXPECT_EQ(initial["user"]["email"].toString(), QStringLiteral("demo@vantrel.test"));
  EXPECT_TRUE(initial.contains(QStringLiteral("subscription"))) << "the answer is cached as received";

  // The runner's uploader got the base URL and the session's token, and nothing it does not know.
  ASSERT_EQ(s.runner.methods(), (QStringList{"configureNativeApiClient"}));
  EXPECT_EQ(s.runner.calls[0].arguments.value("baseUrl").toString(), service().apiBaseUrl());
  EXPECT_EQ(s.runner.calls[0].arguments.value("authToken").toString(), *s.client.token());
  EXPECT_EQ(keychain.entries.value(QStringLiteral("token")), *s.client.token());

  // The list of files is fetched after the initial data, and its query has to carry the team those
  // data selected.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !requestsTo("GET", "/v2/files").isEmpty(); }));
  EXPECT_EQ(requestsTo("GET", "/v2/files").first()["query"].toObject()["teamId"].toString(), QLatin1String(kDemoTeamId));
  EXPECT_EQ(s.recovery.runs, 1);
  EXPECT_EQ(requestsTo("GET", "/v2/init").size(), 1);

  const QString token = *s.client.token();
  // The log must not give away the session: neither the token nor the password may appear in a
  // line.
  for (const QString& line : log.lines()) {
    EXPECT_FALSE(line.contains(token) || line.contains(QLatin1String(kPassword))) << qPrintable(line);
  }
}

TEST_F(SignInAndLoadTest, ARestartShowsTheCachedDataFirstAndThenRefreshesFromTheNetwork) {
  ASSERT_TRUE(signIn());
  // What the service says has changed since: only the refresh can bring it.
  const QString token = *session->client.token();
  // The cache holds the answer of the first load, which was given before this tag existed. The tag
  // thus marks data that came over the network after the restart.
  service().request("POST", QStringLiteral("/v2/account/tag"), R"({"key":"feature_fresh","value":"true"})",
                    {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token.toUtf8()}});
  // Pauses before it ends the Session, which gives the cache write of the sign-in its turn.
  // Without that there would be nothing to show first.
  restart();
  service().clearRequests();
  // Holds the network answer back, so the cached data are on show well before the refresh can
  // replace them.
  service().scriptFault({.method = "GET", .path = "/v2/init", .delayMs = 800});

  Session& s = *session;
  bool shownFromCache = false;
  QObject::connect(&s.appState, &app::AppState::changed, [&] {
    // Looks at the first success alone. A later change may rightly carry the new tag, and would
    // fail the expectation inside.
    if (s.appState.status() == RequestStatus::succeeded && !shownFromCache) {
      shownFromCache = true;
      EXPECT_FALSE(s.flags.tags().contains(QStringLiteral("feature_fresh"))) << "the first data are the cached ones";
      EXPECT_EQ(s.teams.selectedTeam()->teamId, QLatin1String(kDemoTeamId));
    }
  });
  EXPECT_TRUE(QCoro::waitFor(s.appState.getInitialData()));
  EXPECT_TRUE(shownFromCache);
  EXPECT_EQ(s.appState.status(), RequestStatus::succeeded);

  // Arrives after the call has returned. The single request below shows that the cache hit itself
  // cost none.
  ASSERT_TRUE(testsupport::waitUntil([&] { return s.flags.tags().contains(QStringLiteral("feature_fresh")); }, 5000))
      << "the background refresh applied the network's data";
  EXPECT_EQ(requestsTo("GET", "/v2/init").size(), 1);
  EXPECT_EQ(s.appState.status(), RequestStatus::succeeded);
}

TEST_F(SignInAndLoadTest, AProfileChangeIsWhatTheNextStartShows) {
  ASSERT_TRUE(signIn());
  {
    // A second provider over the same client changes the profile at the service without touching
    // the Session's own settings. It refers to that client, so the block ends its life before
    // restart() destroys the Session.
    app::SettingsProvider writer({.rest = session->client});
    // Gives the writer the current user as its starting point, since it has loaded nothing itself.
    writer.setUserSettings(*session->settings.user());
    QCoro::waitFor(writer.updateUserProfile(QStringLiteral("Renamed Person")));
    ASSERT_EQ(writer.status(), app::SettingsStatus::succeeded);
    QCoro::waitFor(writer.updateAvatar(QStringLiteral("AAEC"), QStringLiteral("image/jpeg")));
    ASSERT_EQ(writer.status(), app::SettingsStatus::succeeded);
  }
  restart();
  Session& s = *session;
  EXPECT_TRUE(QCoro::waitFor(s.appState.getInitialData()));
  // The call above may have returned on cached data, so the new name is waited for and not read
  // once.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return s.settings.user() && s.settings.user()->name == QStringLiteral("Renamed Person"); }, 5000))
      << "the service answers the stored name";
  // The picture is sent as base64 text and a type, and comes back as one data URL: "AAEC" with
  // "image/jpeg" turns into "data:image/jpeg;base64,AAEC".
  EXPECT_EQ(s.settings.user()->picture, QStringLiteral("data:image/jpeg;base64,AAEC"));
  EXPECT_EQ(s.settings.user()->email, QStringLiteral("demo@vantrel.test"));
}

TEST_F(SignInAndLoadTest, SignOutRunsItsStepsInOrder) {
  ASSERT_TRUE(signIn());
  // The start-up cache has to be in place before sign-out begins, or the first steps could not
  // show it as kept.
  settle();
  Session& s = *session;
  // Each observable step, with what the two unobservable ones (start-up
  // cache, team preference) had done by then.
  QStringList steps;
  // Adds the state of the two stores to the name, for example "token (cache kept, team kept)".
  // Repeats directly after one another merge into one entry, so a holder may signal twice, but a
  // store that changed in between would show up as a new step.
  const auto note = [&](const QString& step) {
    const bool cache = s.preferences.containsKey(QStringLiteral("startup.initial_data.v1"));
    const bool teamPreference = s.preferences.containsKey(QStringLiteral("cachedTeamId"));
    const QString entry = QStringLiteral("%1 (cache %2, team %3)").arg(step, cache ? "kept" : "gone", teamPreference ? "kept" : "gone");
    if (steps.isEmpty() || steps.last() != entry) steps << entry;
  };
  QObject::connect(&s.client, &app::ApiClient::changed, [&] {
    // The client signals other changes as well; the step is the moment its token is gone.
    if (!s.client.token()) note("token");
  });
  s.analyticsClient->onReset = [&] { note("analytics"); };
  // Called as the request reaches the runner, before it is answered, so the note shows the stores
  // as they were when the app made the call.
  s.runner.onCall = [&](const FakeUploadRunner::Call& call) {
    if (call.method == QLatin1String("clearNativeApiConfig")) note("native uploader");
  };
  QObject::connect(&s.library, &app::LibraryProvider::changed, [&] { note("library"); });
  QObject::connect(&s.flags, &app::FeatureFlagsProvider::changed, [&] { note("feature flags"); });
  QObject::connect(&s.settings, &app::SettingsProvider::changed, [&] { note("settings"); });

  QCoro::waitFor(s.appState.clearToken());

  // Both stores read "kept" up to the analytics reset and "gone" from the native uploader on,
  // which places their removal between those two steps. The token goes first, so whatever runs
  // later can no longer act for the user.
  EXPECT_EQ(steps, (QStringList{"token (cache kept, team kept)", "analytics (cache kept, team kept)",
                                "native uploader (cache gone, team gone)", "library (cache gone, team gone)",
                                "settings (cache gone, team gone)", "feature flags (cache gone, team gone)"}));
  EXPECT_FALSE(s.settings.user()) << "the next account sees nothing of this one";
  EXPECT_TRUE(keychain.entries.isEmpty());
  EXPECT_TRUE(s.flags.tags().isEmpty());
  EXPECT_TRUE(s.library.folders().data.isEmpty());
  EXPECT_EQ(s.appState.status(), RequestStatus::succeeded) << "the callers move to the sign-in screen";

  service().clearRequests();
  // Without a token the load fails on its own, before it sends a request.
  EXPECT_FALSE(QCoro::waitFor(s.appState.getInitialData()));
  EXPECT_EQ(s.appState.status(), RequestStatus::failed);
  EXPECT_TRUE(requestsTo("GET", "/v2/init").isEmpty());
}

// The start-up cache is written on the turn after the load is applied; a
// sign-out that comes first leaves none of the user's data behind.
TEST_F(SignInAndLoadTest, ASignOutBeforeTheStartUpCacheIsWrittenLeavesNoCache) {
  Session& s = *session;
  bool signedOut = false;
  QObject::connect(&s.appState, &app::AppState::changed, [&] {
    // Signing out leaves the status at succeeded and signals again, so both the flag and the token
    // check are needed to act once, on the load itself.
    if (signedOut || s.appState.status() != RequestStatus::succeeded || !s.client.token()) return;
    // Set before clearToken(), whose signals can enter this handler again while it is still
    // running.
    signedOut = true;
    // Not awaited, because this runs inside the signal that announces the load. The remaining
    // steps follow as the event loop turns.
    auto signOut = s.appState.clearToken();  // its first step drops the token at once
    Q_UNUSED(signOut);
  });
  // Still true: the sign-out in the middle does not turn the sign-in into a failure.
  ASSERT_TRUE(signIn());
  ASSERT_TRUE(signedOut);
  // Gives the postponed cache write the time to happen, so that its absence below means something.
  settle();
  EXPECT_FALSE(s.client.token());
  EXPECT_FALSE(s.preferences.containsKey(QStringLiteral("startup.initial_data.v1")));
}

TEST_F(SignInAndLoadTest, AFailedSignInShowsTheServiceMessageOrAGenericText) {
  struct Case {
    const char* name;
    const char* password;
    // Without a fault the service judges the password itself, as in the first row. The others send
    // the right password and replace the answer.
    std::optional<testsupport::ScriptedFault> fault;
    const char* error;
  };
  // The status is 200 in these answers, so the failure has to be found in the body: no success, no
  // data, no token, or a token of the wrong type.
  const auto answer = [](const char* body) {
    testsupport::ScriptedFault fault;
    fault.method = "POST";
    fault.path = "/v2/account/login";
    fault.status = 200;
    fault.body = QJsonDocument::fromJson(body).object();
    return fault;
  };
  const std::vector<Case> cases = {
      {"401 with a message", "wrong-password", std::nullopt, "Invalid email or password"},
      {"200 without success", kPassword, answer("{}"), "Failed to sign in"},
      {"200 with success and no data", kPassword, answer(R"({"success": true})"), "Failed to sign in"},
      {"200 with success and no token", kPassword, answer(R"({"success": true, "data": {}})"),
       "Failed to sign in: No token received"},
      {"200 with a token that is not text", kPassword, answer(R"({"success": true, "data": {"token": 7}})"),
       "Failed to sign in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One Session serves all the rows, and the faults, the requests and the log are emptied before
    // each, so a count of one belongs to the current row.
    service().clearFaults();
    service().clearRequests();
    if (c.fault) service().scriptFault(*c.fault);
    log.clear();
    EXPECT_FALSE(signIn(QString::fromLatin1(c.password)));
    EXPECT_EQ(log.count("Error during sign in"), 1) << "one line per failure";
    const auto& state = session->authProvider.state().signIn;
    EXPECT_EQ(state.status, RequestStatus::failed);
    EXPECT_EQ(state.error, QString::fromUtf8(c.error));
    // Idle and not failed: a sign-in without a token must not start a load, which the missing init
    // request confirms.
    EXPECT_EQ(session->appState.status(), RequestStatus::idle);
    EXPECT_TRUE(requestsTo("GET", "/v2/init").isEmpty());
    EXPECT_FALSE(session->client.token());
  }
}

}  // namespace
}  // namespace sessionit

namespace sessionit {

// The Google page is pushed only once the browser has opened: without one
// the user stays on the sign-in view with the error.
TEST_F(SignInAndLoadTest, TheGooglePageComesOnlyOnceTheBrowserOpened) {
  // Refuses as a system without a browser would, where the fixture's launcher accepts and
  // remembers the address.
  class NoBrowser : public app::UrlLauncher {
   public:
    bool openUrl(const QUrl&) override { return false; }
  };
  QWidget window;
  auto* navigator = new app::AppNavigator([] { return new QWidget; }, {}, &window);
  (new QVBoxLayout(&window))->addWidget(navigator);
  window.resize(900, 700);
  window.show();
  // The result points into the Session it was made from, so it is built anew for each Session and
  // must not be kept across a reset.
  const auto providersOf = [](Session& s) {
    app::AuthScreenServices providers;
    providers.auth = &s.authProvider;
    providers.appState = &s.appState;
    return providers;
  };

  // No browser.
  NoBrowser none;
  // The launcher is fixed when a Session is constructed, so changing it takes a new Session. The
  // old one is ended first to keep two from listening to the same relay.
  session.reset();
  session = std::make_unique<Session>(keychain.service(), none, relay, *preferences);
  QPointer<QWidget> home(navigator->topPage());
  QCoro::waitFor(app::GoogleSignInCompact::signIn(home, providersOf(*session)));
  // The home page alone counts as a depth of 1, so 2 would mean that the waiting page was pushed.
  EXPECT_EQ(navigator->depth(), 1) << "no page that waits for a browser";
  EXPECT_EQ(window.findChild<app::GoogleSignInCompact*>(), nullptr);
  // The toast is found by its object name, which contains the text shown to the user.
  EXPECT_NE(window.findChild<QWidget*>("toast-Could not open the browser to sign in"), nullptr);

  // A browser: the page while the browser has the sign-in, then home.
  session.reset();
  // This Session has to replace the one above before the test ends, because that one refers to a
  // launcher local to this function.
  session = std::make_unique<Session>(keychain.service(), launcher, relay, *preferences);
  // Kept as a task: it finishes only when the browser's callback arrives, which the test delivers
  // itself further down.
  auto signIn = app::GoogleSignInCompact::signIn(home, providersOf(*session));
  testsupport::drainEvents();
  ASSERT_EQ(launcher.opened.size(), 1);
  EXPECT_EQ(navigator->depth(), 2);
  EXPECT_NE(qobject_cast<app::GoogleSignInCompact*>(navigator->topPage()), nullptr);
  // The opened address carries another address in its redirectUrl parameter, and the state sits in
  // the query of that inner one. It has to be fully decoded before it can be parsed as an address
  // of its own.
  const QUrl redirect(QUrlQuery(launcher.opened.first()).queryItemValue("redirectUrl", QUrl::FullyDecoded));
  const QString state = QUrlQuery(redirect).queryItemValue("state");
  // The callback has to return the state of this very attempt along with the token, so the test
  // takes it from the opened address and does not invent one.
  relay.deliver("vantrel://callback?token=" + demoToken() + "&state=" + state);
  QCoro::waitFor(std::move(signIn));
  EXPECT_EQ(session->authProvider.state().signIn.status, RequestStatus::succeeded);
  // Polled, as the page may leave the navigator a little after the sign-in task has finished.
  EXPECT_TRUE(testsupport::waitUntil([&] { return navigator->depth() == 1; })) << "back home once signed in";
}

}  // namespace sessionit
