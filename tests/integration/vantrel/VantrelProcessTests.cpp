/*
 * Starts the built program as a separate process and judges it by its output, exit status and
 * reaction to SIGTERM. Every launch gets an environment rooted in a temporary folder, which must
 * outlive the process. The last line printed at launch serves as the ready signal, and nothing is
 * stopped or compared before it has appeared.
 */
#include "TestWait.h"
#include "TestPaths.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// What remains of a finished run. The defaults describe a failure, so a field that was never
// filled in can't pass for a good exit.
struct Launch {
  QString out;
  QString err;
  int exitCode = -1;
  bool exitedNormally = false;
};

// Starts the real program offscreen, waits for its launch to finish, then
// stops it the way the session does (SIGTERM).
Launch launchAndStop(const QProcessEnvironment& env) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(testsupport::binDir() + QStringLiteral("/Vantrel"), {});
  Launch launch;
  // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a value. A
  // failed check is recorded and the run goes on to the shutdown below.
  EXPECT_TRUE(process.waitForStarted(5000));
  const bool launched = testsupport::waitUntil(
      [&] {
        // Each read empties the process's buffer, so the pieces are joined before searching; the
        // ready line may come split over two reads.
        launch.out += QString::fromUtf8(process.readAllStandardOutput());
        return launch.out.contains(QStringLiteral("ℹ️ Desktop notifications at launch disabled via config"));
      },
      15000);
  EXPECT_TRUE(launched) << launch.out.toStdString();
  // Still running after launch: nothing ends the process but a quit.
  testsupport::waitUntil([] { return false; }, 300);
  // The wait above has a condition that is never true, so it just lets 300 ms pass with events
  // running. An early exit in that time shows up here.
  EXPECT_EQ(process.state(), QProcess::Running);
  ::kill(pid_t(process.processId()), SIGTERM);
  process.waitForFinished(5000);
  launch.out += QString::fromUtf8(process.readAllStandardOutput());
  launch.err = QString::fromUtf8(process.readAllStandardError());
  // A process killed by an unhandled SIGTERM counts as a crash exit, so a normal exit means the
  // program caught the signal and quit by itself.
  launch.exitedNormally = process.exitStatus() == QProcess::NormalExit;
  launch.exitCode = process.exitCode();
  return launch;
}

// Each test has its own instance socket, so no other Vantrel on the machine
// takes part.
QProcessEnvironment offscreenEnv(const QTemporaryDir& dir) {
  // Starts from the inherited environment, because the program still needs things such as library
  // paths, and then overrides what would tie it to the user's session.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("VANTREL_INSTANCE_SOCKET"), dir.filePath(QStringLiteral("vantrel.sock")));
  // The real app starts too: its settings, links and caches stay in the
  // test's folder, and every service address is a closed loopback port.
  env.insert(QStringLiteral("HOME"), dir.path());
  // Set besides HOME because these variables take precedence over the folders derived from it;
  // inherited values would lead back to the user's own files.
  env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
  const QString closed = QStringLiteral("http://127.0.0.1:9");
  for (const char* key : {"AUTH_BASE_URL_V2", "AUTH_BASE_URL_V1", "WEB_URL", "GEMINI_PROXY_URL", "REMOTE_CONFIG_URL",
                          "INTERNET_PROBE_URL", "ANALYTICS_HOST"}) {
    env.insert(QString::fromLatin1(key), closed);
  }
  env.insert(QStringLiteral("SENTRY_DSN"), QStringLiteral("http://key@127.0.0.1:9/1"));
  env.insert(QStringLiteral("SENTRY_ENVIRONMENT"), QStringLiteral("development"));
  env.insert(QStringLiteral("UPDATE_FEED_URL"), QString());
  // A token inherited from a developer's shell would change how the app starts, so it must not
  // reach the process.
  env.remove(QStringLiteral("DEV_VANTREL_TOKEN"));
  return env;
}

TEST(VantrelProcess, StartsInOrderLoadsTheAppAndQuitsOnSigterm) {
  QTemporaryDir dir;
  const Launch launch = launchAndStop(offscreenEnv(dir));
  const QStringList expectedOrder = {
      "🎯 AppDelegate initializing...",
      "🎯 AppDelegate initialized",
      "🚀 Vantrel will finish launching",
      "🔧 RunnerChannels: Setting up method channels...",
      "✅ RunnerChannels: Method channels set up successfully",
      "🚀 Vantrel did finish launching",
      "ℹ️ Native API not configured yet - will resume uploads when configured",
      "ℹ️ Desktop notifications at launch disabled via config",
  };
  // The search position moves past each match, so a line counts only if it comes after the
  // previous one. A line that is missing or came earlier gives -1 and stops the test; other output
  // in between is allowed.
  qsizetype at = 0;
  for (const QString& line : expectedOrder) {
    const qsizetype found = launch.out.indexOf(line, at);
    ASSERT_GE(found, 0) << "missing or out of order: " << line.toStdString() << "\n" << launch.out.toStdString();
    at = found + line.size();
  }
  EXPECT_FALSE(launch.err.contains("Could not load the app library")) << launch.err.toStdString();
  EXPECT_TRUE(launch.exitedNormally);
  EXPECT_EQ(launch.exitCode, 0);
}

TEST(VantrelProcess, ShowsWhyWhenTheAppLibraryIsMissing) {
  QTemporaryDir dir;
  QProcessEnvironment env = offscreenEnv(dir);
  // Overrides the library path with one that can't exist. The helper still expects the ready line
  // and a running process, so a missing library must neither end the launch nor hang it.
  env.insert(QStringLiteral("VANTREL_APP_LIBRARY"), QStringLiteral("/nonexistent/libApp.so"));
  const Launch launch = launchAndStop(env);
  EXPECT_TRUE(launch.err.contains("Could not load the app library")) << launch.err.toStdString();
  EXPECT_EQ(launch.exitCode, 0);
}

TEST(VantrelProcess, ASecondLaunchHandsItsLinkToTheRunningOneAndEnds) {
  QTemporaryDir dir;
  // Both processes get the same environment and with it the same instance socket, which is how the
  // second finds the first.
  const QProcessEnvironment env = offscreenEnv(dir);
  QProcess first;
  first.setProcessEnvironment(env);
  first.start(testsupport::binDir() + QStringLiteral("/Vantrel"), {});
  QString firstOut;
  // The second launch must wait for this: started too early, it might find nobody listening and
  // become the running instance itself.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        firstOut += QString::fromUtf8(first.readAllStandardOutput());
        return firstOut.contains(QStringLiteral("ℹ️ Desktop notifications at launch disabled via config"));
      },
      15000));

  QProcess second;
  second.setProcessEnvironment(env);
  second.start(testsupport::binDir() + QStringLiteral("/Vantrel"), {QStringLiteral("vantrel://callback?token=abc")});
  // Ends without a signal from the test, unlike a first instance, which would run on until this
  // wait gives up.
  ASSERT_TRUE(second.waitForFinished(10000));
  EXPECT_EQ(second.exitCode(), 0);
  const QString secondOut = QString::fromUtf8(second.readAllStandardOutput());
  EXPECT_TRUE(secondOut.contains(QStringLiteral("🔁 Vantrel is already running - handed over to it")));
  // The hand-over has to come before the app is set up, so the second process never gets as far as
  // the first startup line.
  EXPECT_FALSE(secondOut.contains(QStringLiteral("AppDelegate initializing")));
  EXPECT_EQ(first.state(), QProcess::Running);

  ::kill(pid_t(first.processId()), SIGTERM);
  // Stops the first instance and waits for it while the temporary folder with its socket and data
  // still exists.
  EXPECT_TRUE(first.waitForFinished(5000));
}

}  // namespace
