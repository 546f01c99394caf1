/*
 * Tests how the session token is kept, both with the real Secret Service and with none to reach. A
 * restart, or a desktop without the service, is played by running this same test binary again as a
 * child process. The parent names the scenario and the token in environment variables and selects
 * one test by filter, and that child test skips itself when the scenario is not set. The parent
 * then judges the child by its exit code and its output.
 */
#include "LogCapture.h"
#include "SessionTestKit.h"
#include "platform/secure_store/KeychainSecureStore.h"
#include "services/ApiClient.h"
#include "services/SecureStorageService.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

namespace {

using app::ApiClient;
using app::SecureStorageService;
using platform::SecureStore;

// The scenario a child process of this binary runs (see the Child tests).
const char* const kChildVariable = "VANTREL_KEYCHAIN_CHILD";
// Carries the expected token to the child apart from the keychain, so the child can compare what
// it loaded with an independent copy.
const char* const kTokenVariable = "VANTREL_KEYCHAIN_CHILD_TOKEN";

// An unset variable reads as empty and matches no scenario, so an ordinary run of the binary skips
// the child tests.
bool isChild(const char* scenario) { return qgetenv(kChildVariable) == scenario; }

// The API address points at a closed loopback port, so these tests need no running service.
void initializeConfigOffline() {
  sessiontest::initializeConfig(QStringLiteral("http://127.0.0.1:%1/v2").arg(sessiontest::closedLoopbackPort()));
}

// The expiry lies two days ahead, so the token is still valid when the child loads it and expects
// an active refresh timer.
QString tokenForTests() {
  return sessiontest::makeJwtExpiringAt(QDateTime::currentDateTimeUtc().addDays(2), QStringLiteral("usr_keychain"));
}

struct ChildRun {
  // Stays apart from the codes a finished test run gives; a child that crashed is reported as -1.
  int exitCode = -1;
  QString output;
};

// Runs one child scenario of this binary with `env`; its own test decides pass or fail.
ChildRun runChild(const char* test, const char* scenario, const QString& token, QProcessEnvironment env) {
  // env is a copy, so the caller's environment stays as it was, and these two entries replace any
  // of the same name.
  env.insert(QString::fromLatin1(kChildVariable), QString::fromLatin1(scenario));
  env.insert(QString::fromLatin1(kTokenVariable), token);
  QProcess child;
  child.setProcessEnvironment(env);
  // Errors and test results arrive in one stream, so a failing parent can print the child's whole
  // story.
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + QLatin1String(test)});
  child.waitForFinished(60000);
  return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1, QString::fromUtf8(child.readAll())};
}

// Tests against the real Secret Service. Without one they are skipped, or
// fail when the test environment promised one (VANTREL_REQUIRE_KEYRING=1).
class KeychainTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initializeConfigOffline(); }

  void SetUp() override {
    platform::KeychainSecureStore probe(QString::fromLatin1(platform::KeychainSecureStore::kServiceName));
    // A real write decides whether the service can be used, since the tests need to store entries
    // and not just to find the service. Both a failure and a skip here keep the test body from
    // running.
    const SecureStore::Result result = QCoro::waitFor(probe.write("_probe", "1"));
    if (result.status != SecureStore::Status::ok) {
      if (qgetenv("VANTREL_REQUIRE_KEYRING") == "1") {
        FAIL() << "no usable Secret Service, but VANTREL_REQUIRE_KEYRING=1: " << qPrintable(result.error);
      }
      GTEST_SKIP() << "no usable Secret Service: " << qPrintable(result.error);
    }
    // Removes the trial entry so that the probe leaves nothing in the user's keyring.
    QCoro::waitFor(probe.remove("_probe"));
  }
};

TEST_F(KeychainTest, StoreReadsWritesAndDeletesEntries) {
  platform::KeychainSecureStore store(QString::fromLatin1(platform::KeychainSecureStore::kServiceName));
  ASSERT_EQ(QCoro::waitFor(store.write("session_core_test", "value 1")).status, SecureStore::Status::ok);
  // The second write to the same key must replace the first, so the read below expects "value 2".
  ASSERT_EQ(QCoro::waitFor(store.write("session_core_test", "value 2")).status, SecureStore::Status::ok);
  const auto read = QCoro::waitFor(store.read("session_core_test"));
  EXPECT_EQ(read.status, SecureStore::Status::ok);
  EXPECT_EQ(read.value, "value 2");
  EXPECT_EQ(QCoro::waitFor(store.remove("session_core_test")).status, SecureStore::Status::ok);
  EXPECT_EQ(QCoro::waitFor(store.read("session_core_test")).status, SecureStore::Status::notFound);
  // Removing an entry that is already gone counts as ok, while reading it gives notFound.
  EXPECT_EQ(QCoro::waitFor(store.remove("session_core_test")).status, SecureStore::Status::ok);
  SecureStorageService keychain(SecureStore::system());
  EXPECT_TRUE(QCoro::waitFor(keychain.initialize()));
}

// The jobs run on the keychain's own thread; each answer comes back to the
// thread that asked, here a worker of its own, while the GUI thread is busy.
TEST_F(KeychainTest, CallsResumeOnTheThreadThatMadeThem) {
  platform::KeychainSecureStore store(QString::fromLatin1(platform::KeychainSecureStore::kServiceName));
  QThread worker;
  worker.start();
  QObject context;
  // Calls invoked on context now run on the worker, whose event loop also resumes the coroutine
  // after each wait.
  context.moveToThread(&worker);
  std::atomic<bool> done = false;
  // Starts true and is combined after each co_await, so a single resume on the wrong thread keeps
  // it false.
  std::atomic<bool> sameThread = true;
  SecureStore::Result written;
  SecureStore::Result read;
  QMetaObject::invokeMethod(&context, [&]() {
    // The coroutine takes references as parameters and captures nothing. The lambda is a temporary
    // that is gone after the first suspension, while parameters stay in the coroutine's frame.
    [](platform::KeychainSecureStore& keychain, SecureStore::Result& w, SecureStore::Result& r,
       std::atomic<bool>& same, std::atomic<bool>& finished) -> QCoro::Task<> {
      QThread* const asking = QThread::currentThread();
      w = co_await keychain.write("session_core_thread_test", "from a worker");
      same = same && QThread::currentThread() == asking;
      r = co_await keychain.read("session_core_thread_test");
      same = same && QThread::currentThread() == asking;
      co_await keychain.remove("session_core_thread_test");
      same = same && QThread::currentThread() == asking;
      // Set last, after both results are written, so the waiting thread reads them only when they
      // are complete.
      finished = true;
    }(store, written, read, sameThread, done);
  });
  // Busy without turning the GUI thread's event loop: the answers must not need it.
  QElapsedTimer clock;
  clock.start();
  while (!done && clock.elapsed() < 10000) QThread::msleep(5);
  // The worker must have stopped before the objects it uses go out of scope, and a QThread may not
  // be destroyed while it runs.
  worker.quit();
  worker.wait();
  ASSERT_TRUE(done);
  EXPECT_TRUE(sameThread);
  EXPECT_EQ(written.status, SecureStore::Status::ok) << qPrintable(written.error);
  EXPECT_EQ(read.value, "from a worker");
}

TEST_F(KeychainTest, TokenSurvivesARestart) {
  // Removes the developer token before the child's environment is taken from this process, so the
  // child has to load its token from the keychain.
  sessiontest::ScopedEnv noDev("DEV_VANTREL_TOKEN", std::nullopt);
  const QString token = tokenForTests();
  {
    // This client is destroyed at the end of the block, so only the stored entry can carry the
    // token to the child.
    ApiClient client;
    QCoro::waitFor(client.saveToken(token));
  }
  const ChildRun child = runChild("KeychainChild.LoadsTheStoredToken", "restart", token,
                                  QProcessEnvironment::systemEnvironment());
  EXPECT_EQ(child.exitCode, 0) << qPrintable(child.output);
  // Exit code 0 is not enough: a child that skipped its test, or whose filter matched none, ends
  // with 0 too. Only a test that ran and passed prints this count.
  EXPECT_TRUE(child.output.contains("[  PASSED  ] 1 test")) << qPrintable(child.output);

  // Signing out deletes the stored token, so the test leaves no entry in the real keyring.
  ApiClient signOut;
  QCoro::waitFor(signOut.clearToken());
  EXPECT_EQ(QCoro::waitFor(signOut.keychain().read("token")), std::nullopt);
}

// Needs no Secret Service: the child runs without any D-Bus session.
TEST(KeychainUnavailableTest, TheTokenIsKeptInMemoryAndNothingIsWrittenToDisk) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    // HOME becomes the temporary directory itself and the others a folder named after the
    // variable, for example XDG_DATA_HOME inside it. Files the child writes to these places are
    // then found by the search below.
    env.insert(QString::fromLatin1(name), home.path() + (QLatin1String(name) == QLatin1String("HOME")
                                                             ? QString()
                                                             : QStringLiteral("/") + QLatin1String(name)));
  }
  env.insert("XDG_RUNTIME_DIR", home.path() + "/run");
  // The address names a socket that does not exist. The runtime directory is moved and DISPLAY
  // removed as well, because D-Bus can also find a session through those.
  env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-bus");
  env.remove("DISPLAY");
  const QString token = tokenForTests();
  const ChildRun child = runChild("KeychainChild.KeepsTheTokenInMemory", "unavailable", token, env);
  EXPECT_EQ(child.exitCode, 0) << qPrintable(child.output);
  EXPECT_TRUE(child.output.contains("[  PASSED  ] 1 test")) << qPrintable(child.output);

  // A JWT is header.payload.signature, so "h.p.s" gives "p". Searching for the payload alone finds
  // the token even if it was stored in another wrapping.
  const QString payload = token.section('.', 1, 1);
  // Hidden files count too, since settings are often kept in them. The search starts after the
  // child has ended, so it sees what the child left behind.
  QDirIterator files(home.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = files.next();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
    EXPECT_FALSE(file.readAll().contains(payload.toLatin1())) << "the token was written to " << qPrintable(path);
  }
}

// --- child scenarios: skipped unless a parent test started this process for them ---

TEST(KeychainChild, LoadsTheStoredToken) {
  if (!isChild("restart")) GTEST_SKIP() << "run by KeychainTest.TokenSurvivesARestart";
  initializeConfigOffline();
  const QString expected = qEnvironmentVariable(kTokenVariable);
  ApiClient client;
  // This process never saved a token, so success here means that the entry written by the parent
  // was found.
  ASSERT_TRUE(QCoro::waitFor(client.initializeToken()));
  EXPECT_EQ(client.token(), expected);
  EXPECT_EQ(client.tokenExpiry(), ApiClient::decodeTokenExpiry(expected));
  EXPECT_TRUE(client.isRefreshTimerActive());
}

TEST(KeychainChild, KeepsTheTokenInMemory) {
  if (!isChild("unavailable")) GTEST_SKIP() << "run by KeychainUnavailableTest";
  initializeConfigOffline();
  // Created before the first keychain call, so that the failed write below is captured.
  sessiontest::LogCapture log;
  SecureStorageService keychain(SecureStore::system());
  EXPECT_FALSE(QCoro::waitFor(keychain.initialize()));
  const QString token = qEnvironmentVariable(kTokenVariable);
  ApiClient client(keychain);
  QCoro::waitFor(client.saveToken(token));
  EXPECT_EQ(client.token(), token);
  EXPECT_TRUE(log.has("❌ Keychain write failed for \"token\": "));
  // The store has no entry, so the token that the client still returns can come only from its own
  // memory.
  EXPECT_EQ(QCoro::waitFor(keychain.read("token")), std::nullopt);
  // Loading the session again keeps the token for this run.
  EXPECT_TRUE(QCoro::waitFor(client.initializeToken()));
  // The second load finds nothing in the keychain and must not clear the token already held.
  EXPECT_EQ(client.token(), token);
}

}  // namespace
