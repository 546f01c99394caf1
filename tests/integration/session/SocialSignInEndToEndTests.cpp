#include "SessionHarness.h"

#include "engine/LinkDispatcher.h"
#include "platform/single_instance/SingleInstance.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace sessionit {
namespace {

using app::RequestStatus;

// Opens a link the way the desktop does for a registered scheme: a new
// Vantrel process with the link as its argument, which hands it to the
// running instance and ends.
class VantrelLauncher {
 public:
  explicit VantrelLauncher(QString socketPath) : socketPath_(std::move(socketPath)) {}

  void open(const QString& link) {
    // start() returns at once, and destroying a QProcess kills a child that still runs. The object
    // therefore moves into processes_ and lives as long as the launcher.
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child inherits the test's environment plus the path on which the fixture acquired its
    // instance. The offscreen platform lets it start without a display.
    env.insert(QStringLiteral("VANTREL_INSTANCE_SOCKET"), socketPath_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(binary(), {link});
    processes_.push_back(std::move(process));
  }
  // Every launch ended, with the code it ended with.
  bool allEnded() const {
    // With no launches the answer is true. The state changes as Qt handles process events, so
    // callers poll this through waitUntil.
    for (const auto& process : processes_) {
      if (process->state() != QProcess::NotRunning) return false;
    }
    return true;
  }
  // Codes come in launch order and are final only once allEnded() is true.
  QList<int> exitCodes() const {
    QList<int> codes;
    for (const auto& process : processes_) codes << process->exitCode();
    return codes;
  }
  static QString binary() { return testsupport::binDir() + QStringLiteral("/Vantrel"); }

 private:
  QString socketPath_;
  std::vector<std::unique_ptr<QProcess>> processes_;
};

// The user's browser, reduced to what the sign-in needs: it follows the
// service's redirects and gives a link of another scheme to the desktop.
class RedirectFollowingBrowser : public app::UrlLauncher {
 public:
  explicit RedirectFollowingBrowser(VantrelLauncher& desktop) : desktop_(desktop) {}

  // Returns before the page has answered. The outcome shows up later in handedToDesktop or in
  // failure.
  bool openUrl(const QUrl& url) override {
    follow(url, 0);
    return true;
  }

  // Holds the web pages requested, redirect targets included, but not the final link of another
  // scheme.
  QList<QUrl> visited;
  QStringList handedToDesktop;
  QString failure;

 private:
  void follow(const QUrl& url, int hops) {
    visited << url;
    QNetworkRequest request(url);
    // Qt must not follow redirects itself: the 3xx answer has to reach the handler below, which
    // decides between another page and the desktop.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network_.get(request);
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, url, hops] {
      reply->deleteLater();
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      const QString location = QString::fromUtf8(reply->rawHeader("Location"));
      // The first page has hops 0, so redirects are followed from hops 0 to 5 and a seventh page,
      // at hops 6, ends as a failure. A request that got no HTTP answer has status 0 and ends here
      // too.
      if (status < 300 || status > 399 || location.isEmpty() || hops > 5) {
        failure = QStringLiteral("page answered %1").arg(status);
        return;
      }
      // A relative Location such as /next is completed from the current page's address, while an
      // absolute one keeps its own scheme.
      const QUrl next = url.resolved(QUrl(location));
      if (next.scheme() == QLatin1String("http") || next.scheme() == QLatin1String("https")) {
        follow(next, hops + 1);
      } else {
        // The fully encoded form keeps percent escapes in the query, so the link reaches the new
        // process as it was sent.
        handedToDesktop << next.toString(QUrl::FullyEncoded);
        desktop_.open(next.toString(QUrl::FullyEncoded));
      }
    });
  }

  VantrelLauncher& desktop_;
  QNetworkAccessManager network_;
};

class SocialSignInEndToEndTest : public SessionIntegrationTest {
 protected:
  void SetUp() override {
    SessionIntegrationTest::SetUp();
    ASSERT_TRUE(QFileInfo::exists(VantrelLauncher::binary())) << "build the Vantrel target first";
    ASSERT_TRUE(socketDir.isValid());
    // Starts as Failed so that an acquire which never sets the role cannot pass the check. Being
    // Primary matters because the launched process must find this one as the running instance.
    platform::SingleInstance::Role role = platform::SingleInstance::Role::Failed;
    instance = platform::SingleInstance::acquire(socketPath(), {}, &role);
    ASSERT_EQ(role, platform::SingleInstance::Role::Primary);
    // As the runner wires them: forwarded links reach the dispatcher, the app's relay listens to it.
    QObject::connect(instance.get(), &platform::SingleInstance::linkReceived, &links, &engine::LinkDispatcher::deliver);
    socialRelay.attach(links);
    // A session whose sign-in uses the real browser stand-in and the relay above.
    session.reset();
    // The reset above comes first because a plain assignment would build the new session while the
    // old one still existed.
    session = std::make_unique<Session>(keychain.service(), browser, socialRelay, *preferences);
  }
  // Launched processes get up to 10 seconds to end before the base fixture is torn down. With none
  // running the wait is over at once.
  void TearDown() override {
    testsupport::waitUntil([&] { return desktop.allEnded(); }, 10000);
    SessionIntegrationTest::TearDown();
  }
  QString socketPath() const { return socketDir.filePath(QStringLiteral("vantrel.sock")); }

  QTemporaryDir socketDir;
  std::unique_ptr<platform::SingleInstance> instance;
  engine::LinkDispatcher links;
  app::AuthCallbackRelay socialRelay;
  // Members are built in declaration order, so socketDir must stay above desktop, and desktop
  // above browser, which keeps a reference to it.
  VantrelLauncher desktop{socketDir.filePath(QStringLiteral("vantrel.sock"))};
  RedirectFollowingBrowser browser{desktop};
};

TEST_F(SocialSignInEndToEndTest, ANewUserSignsInThroughTheBrowserAndTheSchemeHandler) {
  Session& s = *session;
  // The next two expectations run before any wait, so they check what the call sets up by itself,
  // ahead of the first page's answer.
  auto signIn = s.authProvider.authenticateVia(app::SocialAuthProvider::google);
  EXPECT_EQ(s.authProvider.state().signIn.status, RequestStatus::pending);
  EXPECT_EQ(s.settings.pendingSignUpMethod, QStringLiteral("google"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return s.authProvider.state().signIn.status != RequestStatus::pending; }, 20000))
      << qPrintable(browser.failure);

  EXPECT_EQ(s.authProvider.state().signIn.status, RequestStatus::succeeded);
  // A single visited page means the service's first answer already redirected to the callback
  // link.
  ASSERT_EQ(browser.visited.size(), 1);
  EXPECT_EQ(browser.visited.first().path(), QStringLiteral("/v1/auth/google"));
  ASSERT_EQ(browser.handedToDesktop.size(), 1);
  EXPECT_TRUE(browser.handedToDesktop.first().startsWith(QLatin1String("vantrel://callback")));
  // Sign-in can succeed while the second process is still closing, so its exit code needs a wait
  // of its own.
  ASSERT_TRUE(testsupport::waitUntil([&] { return desktop.allEnded(); }, 10000));
  EXPECT_EQ(desktop.exitCodes(), QList<int>{0}) << "the second launch handed the link over and ended";

  // The new account's data is loaded and its own team selected.
  EXPECT_EQ(s.appState.status(), RequestStatus::succeeded);
  ASSERT_TRUE(s.settings.user());
  EXPECT_TRUE(s.settings.user()->email.startsWith(QLatin1String("social-")));
  ASSERT_TRUE(s.teams.selectedTeam());
  // The personal team's id is built from the user's id: a user usr_1 would have
  // team_personal_usr_1.
  EXPECT_EQ(s.teams.selectedTeam()->teamId, QStringLiteral("team_personal_") + s.settings.user()->id);
  const QString token = *s.client.token();
  EXPECT_EQ(keychain.entries.value(QStringLiteral("token")), token);
  EXPECT_TRUE(s.runner.methods().contains(QStringLiteral("configureNativeApiClient")));

  // A callback link opened later, with a token of its own, replaces nothing.
  desktop.open(QStringLiteral("vantrel://callback?token=forged-token"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return desktop.allEnded(); }, 10000));
  // The process ending shows only that the launch is over. Nothing is expected to change, so there
  // is no condition to wait for, and a fixed pause gives the link time to arrive.
  settle(300);
  EXPECT_EQ(*s.client.token(), token);
  EXPECT_EQ(s.authProvider.state().signIn.status, RequestStatus::succeeded);

  for (const QString& line : log.lines()) {
    EXPECT_FALSE(line.contains(token) || line.contains(QLatin1String("forged-token"))) << qPrintable(line);
  }
}

}  // namespace
}  // namespace sessionit
