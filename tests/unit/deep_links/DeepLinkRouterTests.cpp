/*
 * Sends links through DeepLinkRouter and checks what reaches the navigator, the session flag, the
 * sign-in relay and the log. The session and the navigator are fakes: tests move the session with
 * become() and read the navigator's list of calls. Navigation is put off to later frames, so tests
 * call frames() before they look. Links come in either while the app runs or as the initial link,
 * which the router keeps until a load step is called. The last fixture puts a real AuthService
 * behind the relay to check which callback ends a sign-in.
 */
#include "features/deep_links/DeepLinkRouter.h"

#include "LogCapture.h"
#include "SessionTestKit.h"
#include "engine/LinkDispatcher.h"
#include "features/deep_links/LinkSession.h"
#include "widgets/navigation/RootNavigator.h"
#include "services/ApiClient.h"
#include "services/AuthCallbackRelay.h"
#include "services/AuthService.h"
#include "services/UrlLauncher.h"
#include "services/SocialAuthProvider.h"
#include "widgets/ToastOverlay.h"

#include <QDir>
#include <QPointer>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QWidget>

#include <gtest/gtest.h>

// Readable failures.
static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

#include <memory>

namespace {

using app::RequestStatus;

class FakeSession : public app::LinkSession {
 public:
  RequestStatus status() const override { return status_; }
  bool hasSession() const override { return hasSession_; }
  void setDeepLinkProcessing(bool processing) override {
    deepLinkFlag = processing;
    flagChanges << processing;
  }
  // Both fields are set before the signal goes out, so a listener that reads them in its slot sees
  // the new state as a whole.
  void become(RequestStatus status, bool signedIn) {
    status_ = status;
    hasSession_ = signedIn;
    emit changed();
  }

  RequestStatus status_ = RequestStatus::idle;
  bool hasSession_ = false;
  bool deepLinkFlag = false;
  QList<bool> flagChanges;
};

// Records what the router asked of the root navigator, in order.
class FakeNavigator : public app::RootNavigator {
 public:
  // A null context stands for a navigator that is not ready yet; the router must then leave the
  // screens alone.
  QWidget* context() const override { return hasContext ? window.get() : nullptr; }
  void pushSharedContent(const QString& id, std::function<void()> onClosed) override {
    calls << "shared:" + id;
    // Kept and not run, so that a test decides when the screen closes. Only the callback of the
    // latest screen is held.
    closeShared = std::move(onClosed);
  }
  void replaceWithLibraryLayout() override { calls << "library"; }
  void replaceWithSignIn() override { calls << "signIn"; }
  void pushRecording(const QString& fileId) override { calls << "recording:" + fileId; }
  void showCloneShareDialog(const QString& token,
                            std::function<void(std::optional<app::CloneShareResult>)> done) override {
    calls << "cloneDialog:" + token;
    // Lets a test end the dialog later, with a result or with nullopt for a dismissed one.
    closeDialog = std::move(done);
  }

  // A real widget, because the router's toast is looked up among its children.
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  bool hasContext = true;
  QStringList calls;
  std::function<void()> closeShared;
  std::function<void(std::optional<app::CloneShareResult>)> closeDialog;
};

// Used as the token in links so that any log line repeating it can be found by a plain text
// search.
const QString kSecret = QStringLiteral("SeCrEt-tok-4711");

class DeepLinkRouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set directly and not through supportedShareHosts(), so only this host counts for web links
    // here.
    router.setSupportedShareHosts({"app.vantrel.io"});
    window()->resize(800, 600);
    window()->show();
  }
  QWidget* window() { return navigator.window.get(); }
  // Runs what waits for the next frame (twice: the clone-share waits two).
  void frames() {
    // Work that the first step schedules for another frame comes due in the second.
    time.clock.advance(std::chrono::milliseconds(1));
    time.clock.advance(std::chrono::milliseconds(1));
  }
  // Looks at the error text of a record as well as its message, since a token could slip into
  // either.
  void expectNoSecretLogged() {
    for (const auto& record : log.records()) {
      EXPECT_FALSE(record.message.contains(kSecret)) << record.message.toStdString();
      EXPECT_FALSE(record.error.value_or(QString()).contains(kSecret));
    }
  }

  // Time and log come first, so they are in place before the router is built. The router comes
  // last because it refers to the session, the navigator and the relay, and members are destroyed
  // in reverse order.
  sessiontest::VirtualTime time;
  sessiontest::LogCapture log;
  FakeSession session;
  FakeNavigator navigator;
  app::AuthCallbackRelay relay;
  // Counts the links that the router hands on to a waiting sign-in.
  QSignalSpy relayed{&relay, &app::AuthCallbackRelay::linkReceived};
  app::DeepLinkRouter router{session, navigator, relay};
};

// Links opened while the app runs, in each state of the session.
TEST_F(DeepLinkRouterTest, RunningLinks) {
  struct Case {
    const char* name;
    QString link;
    RequestStatus status;
    bool signedIn;
    QStringList navigation;
    int relayed;
    bool deepLinkFlag;
    // An empty text means that the log is not checked for that row.
    QString logLine;
  };
  const QString callback = "vantrel://callback?token=" + kSecret + "&state=s1";
  // The sign-in rows differ in one point each. A callback link with a state is relayed while
  // signed out, also when it reports an error; with an active session it is ignored. A token on
  // the login host or in a web link is not relayed even when signed out.
  const std::vector<Case> cases = {
      {"shared link while signed out", "vantrel://app/v/rec9", RequestStatus::failed, false, {"shared:rec9"}, 0,
       true, "📎 Custom scheme shared link detected with ID: rec9"},
      {"web shared link while signed in", "https://app.vantrel.io/fr/app/v/w1/", RequestStatus::succeeded, true,
       {"shared:w1"}, 0, true, "📎 Shared link detected with ID: w1"},
      {"custom link with another segment", "vantrel://app/x/rec9", RequestStatus::succeeded, true, {}, 0, false, ""},
      {"shared link with no id", "vantrel://app/v", RequestStatus::succeeded, true, {}, 0, false, ""},
      {"hostile shared id", "vantrel://app/v/..%2F..%2Fsettings", RequestStatus::succeeded, true, {}, 0, false,
       "⚠️ Ignoring a shared link whose id is not a plain segment"},
      {"share extension", "sharemedia-io.vantrel://x", RequestStatus::succeeded, true, {}, 0, false,
       "📎 Share handler URI detected while app is running; native handler will process it"},
      {"no token while running", "vantrel://settings", RequestStatus::failed, false, {}, 0, false, ""},
      {"sign-in callback while signed out", callback, RequestStatus::failed, false, {}, 1, false,
       "🔑 Sign-in callback handed to the pending sign-in"},
      {"sign-in error callback", "vantrel://callback?error=denied&state=s1", RequestStatus::failed, false, {}, 1,
       false, "🔑 Sign-in callback handed to the pending sign-in"},
      {"sign-in callback over an existing session", callback, RequestStatus::succeeded, true, {}, 0, false,
       "⚠️ Ignoring a sign-in link: a session is already active"},
      {"unsolicited token on another host", "vantrel://login?token=" + kSecret, RequestStatus::failed, false, {}, 0,
       false, "⚠️ Ignoring a sign-in link that no sign-in of this app asked for"},
      {"unsolicited token in a web link", "https://evil.example/#?token=" + kSecret, RequestStatus::failed, false,
       {}, 0, false, "⚠️ Ignoring a sign-in link that no sign-in of this app asked for"},
  };
  for (const auto& c : cases) {
    navigator.calls.clear();
    relayed.clear();
    log.clear();
    // All rows share one router and one session, and the screens opened by earlier rows are not
    // closed, so the flag has to be cleared by hand.
    session.deepLinkFlag = false;
    // The session changes before the link arrives, because the router decides by the state it
    // finds then.
    session.become(c.status, c.signedIn);
    router.handleRunningLink(c.link);
    frames();
    EXPECT_EQ(navigator.calls, c.navigation) << c.name;
    EXPECT_EQ(relayed.size(), c.relayed) << c.name;
    EXPECT_EQ(session.deepLinkFlag, c.deepLinkFlag) << c.name;
    if (!c.logLine.isEmpty()) EXPECT_TRUE(log.has(c.logLine)) << c.name;
  }
  expectNoSecretLogged();
}

TEST_F(DeepLinkRouterTest, ClosingTheSharedScreenClearsTheFlagAndANewOneReplacesIt) {
  session.become(RequestStatus::succeeded, true);
  router.handleRunningLink("vantrel://app/v/one");
  frames();
  ASSERT_TRUE(session.deepLinkFlag);
  router.handleRunningLink("vantrel://app/v/two");
  frames();
  EXPECT_EQ(navigator.calls, (QStringList{"shared:one", "shared:two"}));
  // Runs the callback of the second screen, as the fake keeps only the latest one.
  navigator.closeShared();
  EXPECT_FALSE(session.deepLinkFlag);
}

// A flood of links between two frames opens only the last of each kind:
// one screen and one import dialog, not one per link.
TEST_F(DeepLinkRouterTest, AFloodOfLinksOpensOnlyTheLastOne) {
  session.become(RequestStatus::succeeded, true);
  // No frame passes inside the loop, so 60 links compete for two places. The shared screen comes
  // first in the list because the clone-share waits one frame longer.
  for (int i = 0; i < 30; ++i) {
    router.handleRunningLink(QString("vantrel://app/v/flood%1").arg(i));
    router.handleRunningLink(QString("vantrel://clone-share?shareToken=tok%1").arg(i));
  }
  frames();
  EXPECT_EQ(navigator.calls, (QStringList{"shared:flood29", "cloneDialog:tok29"}));
}

// Decoded link text never writes a line of the log of its own.
TEST_F(DeepLinkRouterTest, ControlCharactersOfALinkAreEscapedInTheLog) {
  session.become(RequestStatus::succeeded, true);
  // The id decodes to a carriage return, a line feed and an escape character. Written raw, they
  // could start a new log line or control a terminal.
  router.handleRunningLink("vantrel://app/v/%0d%0aX-Injected:1%1b[2J");
  frames();
  ASSERT_FALSE(log.records().empty());
  bool seen = false;
  for (const auto& record : log.records()) {
    for (const QChar c : record.message) EXPECT_FALSE(c < QChar(0x20)) << record.message.toStdString();
    seen |= record.message.contains("\\r\\nX-Injected:1\\u001b[2J");
  }
  EXPECT_TRUE(seen);
}

TEST_F(DeepLinkRouterTest, NavigationWaitsForAContext) {
  navigator.hasContext = false;
  // With no context the link neither opens a screen nor sets the flag, which otherwise would stay
  // set with no screen whose closing could clear it.
  router.handleRunningLink("vantrel://app/v/early");
  frames();
  EXPECT_TRUE(navigator.calls.isEmpty());
  EXPECT_FALSE(session.deepLinkFlag);  // set only with a context
}

TEST_F(DeepLinkRouterTest, CloneShareWhileSignedInKeepsTheScreensAndOpensTheImportedFile) {
  session.become(RequestStatus::succeeded, true);
  router.handleRunningLink("vantrel://clone-share?shareToken=" + kSecret);
  frames();
  // The token has to reach the dialog unchanged although it may not appear in the log. There is no
  // "library" call, because a signed-in user keeps the current screens.
  ASSERT_EQ(navigator.calls, (QStringList{"cloneDialog:" + kSecret}));
  EXPECT_TRUE(session.deepLinkFlag);
  // A successful result with a resource id opens that file, and the end of the dialog clears the
  // flag.
  navigator.closeDialog(app::CloneShareResult{app::CloneShareStatus::success, std::nullopt, QString("file42"), std::nullopt});
  EXPECT_EQ(navigator.calls.last(), "recording:file42");
  EXPECT_FALSE(session.deepLinkFlag);
  EXPECT_TRUE(log.has("🎯 Clone-share dialog returned: result=true, resourceId=file42, status=success"));
  expectNoSecretLogged();
}

TEST_F(DeepLinkRouterTest, CloneShareWhileSignedOutWaitsForSignInAndOpensOnce) {
  session.become(RequestStatus::failed, false);
  router.handleRunningLink("https://app.vantrel.io/#/clone-share?shareToken=cs7");
  frames();
  EXPECT_TRUE(navigator.calls.isEmpty());
  EXPECT_TRUE(router.isWaitingForSignIn());
  EXPECT_TRUE(log.has("⚠️ Clone-share link received while not authenticated"));
  // The toast is found by an object name that ends in its text, so a change of the wording breaks
  // this lookup.
  auto* toast = window()->findChild<app::ToastOverlay*>("toast-Log in to your account to open shared file");
  ASSERT_NE(toast, nullptr);
  // It stays for 5 s, twice as long as a plain toast.
  QPointer<app::ToastOverlay> shown(toast);
  // About 3 s after it appeared the toast must still stand; the 2.1 s added below take it past its
  // 5 s.
  time.clock.advance(std::chrono::milliseconds(3000));
  QDir().mkpath("/tmp/shots/h6");
  // The picture is for looking at only; no check depends on whether it was saved.
  window()->grab().save("/tmp/shots/h6/clone_share_sign_in_toast.png");
  // A QPointer turns null when its widget is deleted, so a vanished toast counts as removed
  // instead of being read after its end.
  EXPECT_EQ(shown ? shown->phase() : app::ToastOverlay::Phase::removed, app::ToastOverlay::Phase::shown);
  time.clock.advance(std::chrono::milliseconds(2100));
  EXPECT_TRUE(!shown || shown->phase() != app::ToastOverlay::Phase::shown);

  // A sign-in in progress is not enough to open the dialog.
  session.become(RequestStatus::pending, false);
  frames();
  EXPECT_TRUE(navigator.calls.isEmpty());
  session.become(RequestStatus::succeeded, true);
  frames();
  // The same state is announced again. The stored token was used up the first time, so no second
  // dialog may follow.
  session.become(RequestStatus::succeeded, true);
  frames();
  EXPECT_EQ(navigator.calls, (QStringList{"library", "cloneDialog:cs7"}));
  EXPECT_FALSE(router.hasPendingCloneShare());
  // A dismissed dialog opens nothing, so the list keeps its two calls.
  navigator.closeDialog(std::nullopt);
  EXPECT_EQ(navigator.calls.size(), 2);
  EXPECT_TRUE(log.has("🎯 Clone-share dialog returned: result=false, resourceId=null, status=null"));
}

TEST_F(DeepLinkRouterTest, CloneShareDuringStartUpIsDeferredToTheLoad) {
  session.become(RequestStatus::pending, false);
  router.handleRunningLink("vantrel://clone-share?shareToken=cs8");
  frames();
  EXPECT_TRUE(navigator.calls.isEmpty());
  EXPECT_TRUE(log.has("📎 Clone-share token deferred — app still initializing"));
  // Both the session change and the load step could open the stored link, yet the list below
  // allows just one dialog.
  session.become(RequestStatus::succeeded, true);
  router.handlePendingLinksAfterLoad();
  frames();
  EXPECT_EQ(navigator.calls, (QStringList{"library", "cloneDialog:cs8"}));
}

// The link the process was started with, then the pending-link step.
TEST_F(DeepLinkRouterTest, InitialLinks) {
  struct Case {
    const char* name;
    QString link;
    // Chooses which of the two pending-link methods the row calls.
    bool dataAlreadyLoaded;
    RequestStatus loadOutcome;
    QStringList beforeLoad;
    // Only the calls added by the load step; the list is compared with beforeLoad in front of it.
    QStringList afterLoad;
    QString logLine;
  };
  // The load outcome matters by kind: a shared link opens even after a failed load, while a
  // clone-share needs a session and otherwise stays pending. A link with nothing to act on leads
  // to the sign-in screen before any load, whereas an initial token is only logged and ignored.
  const std::vector<Case> cases = {
      {"shared link opens after a failed load", "vantrel://app/v/s1", false, RequestStatus::failed, {},
       {"shared:s1"}, "📌 Stored pending deep link ID: s1"},
      {"shared link with data loaded", "https://app.vantrel.io/app/v/s2", true, RequestStatus::succeeded, {},
       {"shared:s2"}, "🎯 Handling pending deep link (data already loaded): s2"},
      {"clone-share after a successful load", "vantrel://clone-share?shareToken=c1", false,
       RequestStatus::succeeded, {}, {"library", "cloneDialog:c1"}, "📌 Stored pending clone-share token"},
      {"clone-share with data loaded", "vantrel://clone-share?shareToken=c2", true, RequestStatus::succeeded, {},
       {"library", "cloneDialog:c2"}, "🎯 Handling pending clone-share (data already loaded)"},
      {"clone-share after a failed load waits", "vantrel://clone-share?shareToken=c3", false,
       RequestStatus::failed, {}, {}, "⚠️ Clone-share token pending — waiting for authentication"},
      {"no token: sign-in screen", "vantrel://whatever", false, RequestStatus::failed, {"signIn"}, {},
       "⚠️ No token in link, redirecting to login"},
      {"an initial token never signs in", "vantrel://callback?token=" + kSecret + "&state=x", false,
       RequestStatus::failed, {}, {}, "⚠️ Ignoring a sign-in link that no sign-in of this app asked for"},
      {"share extension", "sharemedia-x://y", false, RequestStatus::failed, {}, {},
       "📎 Initial share handler URI detected; letting ShareHandlerService handle payload"},
  };
  for (const auto& c : cases) {
    // Pending links live in the router, so each row gets its own router, session and navigator.
    // The relay is shared, which is why its spy is cleared.
    FakeSession freshSession;
    FakeNavigator freshNavigator;
    app::DeepLinkRouter fresh{freshSession, freshNavigator, relay};
    fresh.setSupportedShareHosts({"app.vantrel.io"});
    relayed.clear();
    log.clear();
    engine::LinkDispatcher links;
    links.setInitialLinks({c.link});
    fresh.start(links);
    frames();
    EXPECT_EQ(freshNavigator.calls, c.beforeLoad) << c.name;
    // Signed in exactly when the load succeeded, so a row cannot describe a failed load with a
    // session.
    freshSession.become(c.loadOutcome, c.loadOutcome == RequestStatus::succeeded);
    const auto pendingStep = [&] {
      if (c.dataAlreadyLoaded) {
        fresh.handlePendingLinksDataLoaded();
      } else {
        fresh.handlePendingLinksAfterLoad();
      }
    };
    pendingStep();
    frames();
    EXPECT_EQ(freshNavigator.calls, c.beforeLoad + c.afterLoad) << c.name;
    // A process that has just started has no sign-in waiting, so an initial link must not reach
    // the relay.
    EXPECT_EQ(relayed.size(), 0) << c.name;
    EXPECT_TRUE(log.has(c.logLine)) << c.name;
    // A pending item is acted on at most once.
    pendingStep();
    frames();
    EXPECT_EQ(freshNavigator.calls, c.beforeLoad + c.afterLoad) << c.name;
  }
  expectNoSecretLogged();
}

TEST_F(DeepLinkRouterTest, InitialSharedLinkSetsTheFlagAfterTheFirstFrame) {
  engine::LinkDispatcher links;
  links.setInitialLinks({"vantrel://app/v/s9"});
  router.start(links);
  // start() only stores the link; the flag follows in a later frame.
  EXPECT_FALSE(session.deepLinkFlag);
  frames();
  EXPECT_TRUE(session.deepLinkFlag);
  EXPECT_EQ(router.pendingSharedId(), QString("s9"));
  // Later links come through the dispatcher.
  links.deliver("vantrel://app/v/later");
  frames();
  // The later link opens at once, while s9 is not opened, because no load step has run in this
  // test.
  EXPECT_EQ(navigator.calls, (QStringList{"shared:later"}));
}

TEST_F(DeepLinkRouterTest, WaitingSharedFileIsProcessedWhenNoLinkIsPending) {
  int marked = 0;
  // The first hook says that a shared file is waiting, the second is called when the router takes
  // it up. With no link pending, that must happen exactly once.
  router.setSharedFileHooks({[] { return true; }, [&marked] { ++marked; }});
  router.handlePendingLinksDataLoaded();
  EXPECT_EQ(marked, 1);
  EXPECT_TRUE(log.has("📎 Processing pending share (data already loaded)"));
}

// The relay's sign-in takes the callback only with its own one-time state.
class SignInCallbackTest : public DeepLinkRouterTest {
 protected:
  // Reports success without opening a browser and keeps the address, from which the test reads the
  // state.
  struct Launcher : app::UrlLauncher {
    bool openUrl(const QUrl& url) override {
      opened << url;
      return true;
    }
    QList<QUrl> opened;
  };
  void SetUp() override {
    DeepLinkRouterTest::SetUp();
    // Both base addresses point at the local machine, so no request of these tests can leave it.
    const QString closed = QString("http://127.0.0.1:%1").arg(sessiontest::closedLoopbackPort());
    v1 = std::make_unique<sessiontest::ScopedEnv>("AUTH_BASE_URL_V1", closed);
    sessiontest::initializeConfig(closed);
    client = std::make_unique<app::ApiClient>();
    auth = std::make_unique<app::AuthService>(*client, launcher, relay);
  }
  void TearDown() override {
    // The service was built on a reference to the client, so it has to go before the client does.
    auth.reset();
    client.reset();
  }
  // The state that the sign-in put into the page's redirect.
  QString stateOfOpenedPage() const {
    // The state is nested: the opened page's redirectUrl parameter is itself an address, decoded
    // in full before its own query is read. If nothing was opened, value(0) gives an empty address
    // and the state comes out empty, which the test asserts against.
    const QUrl redirect(QUrlQuery(launcher.opened.value(0)).queryItemValue("redirectUrl", QUrl::FullyDecoded));
    return QUrlQuery(redirect).queryItemValue("state");
  }

  std::unique_ptr<sessiontest::ScopedEnv> v1;
  Launcher launcher;
  std::unique_ptr<app::ApiClient> client;
  std::unique_ptr<app::AuthService> auth;
};

TEST_F(SignInCallbackTest, OnlyTheCallbackWithTheSignInsStateSignsIn) {
  // The outer optional is set once the sign-in has ended, the inner one holds the token it
  // returned.
  std::optional<std::optional<QString>> result;
  // Takes its references as parameters and not as captures. The lambda object must not be needed
  // after the first suspension, and parameters are kept in the coroutine's own frame. The task
  // starts running at the call, so the page is already open in the next check.
  auto signIn = [](app::AuthService& auth, std::optional<std::optional<QString>>& out) -> QCoro::Task<> {
    app::SocialAuthProvider provider(app::SocialAuthProvider::google);
    auto waiting = auth.launchAuthUrl2(provider);
    out = co_await waiting;
  }(*auth, result);
  ASSERT_EQ(launcher.opened.size(), 1);
  const QString state = stateOfOpenedPage();
  ASSERT_FALSE(state.isEmpty());

  // One link has the right host with a wrong state, the other a different host and no state.
  // Neither may end the wait, not even with a failure.
  router.handleRunningLink("vantrel://callback?token=forged&state=guess");
  router.handleRunningLink("vantrel://login?token=forged");
  // Gives a wrongly resumed coroutine the chance to run, so that the check below would notice it.
  QCoreApplication::processEvents();
  EXPECT_FALSE(result.has_value());

  // The same sign-in is still waiting after the two refused links and now accepts the callback
  // that carries its own state.
  router.handleRunningLink("vantrel://callback?token=" + kSecret + "&state=" + state);
  QCoreApplication::processEvents();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, std::optional<QString>(kSecret));
  expectNoSecretLogged();
}

}  // namespace
