#include "TestWait.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>

namespace {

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
  process.start(QStringLiteral(VANTREL_BIN_DIR "/Vantrel"), {});
  Launch launch;
  EXPECT_TRUE(process.waitForStarted(5000));
  const bool launched = testsupport::waitUntil(
      [&] {
        launch.out += QString::fromUtf8(process.readAllStandardOutput());
        return launch.out.contains(QStringLiteral("ℹ️ macOS notifications disabled via config"));
      },
      15000);
  EXPECT_TRUE(launched) << launch.out.toStdString();
  // Still running after launch: nothing ends the process but a quit.
  testsupport::waitUntil([] { return false; }, 300);
  EXPECT_EQ(process.state(), QProcess::Running);
  ::kill(pid_t(process.processId()), SIGTERM);
  process.waitForFinished(5000);
  launch.out += QString::fromUtf8(process.readAllStandardOutput());
  launch.err = QString::fromUtf8(process.readAllStandardError());
  launch.exitedNormally = process.exitStatus() == QProcess::NormalExit;
  launch.exitCode = process.exitCode();
  return launch;
}

QProcessEnvironment offscreenEnv() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  return env;
}

TEST(VantrelProcess, StartsInOrderLoadsTheAppAndQuitsOnSigterm) {
  const Launch launch = launchAndStop(offscreenEnv());
  const QStringList expectedOrder = {
      "🎯 AppDelegate initializing...",
      "🎯 AppDelegate initialized",
      "🚀 macOS app will finish launching",
      "🔧 MainWindow: Setting up method channels...",
      "✅ MainWindow: Method channels set up successfully",
      "🚀 macOS app did finish launching",
      "ℹ️ Native API not configured yet - will resume uploads when configured",
      "ℹ️ macOS notifications disabled via config",
  };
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
  QProcessEnvironment env = offscreenEnv();
  env.insert(QStringLiteral("VANTREL_APP_LIBRARY"), QStringLiteral("/nonexistent/libApp.so"));
  const Launch launch = launchAndStop(env);
  EXPECT_TRUE(launch.err.contains("Could not load the app library")) << launch.err.toStdString();
  EXPECT_EQ(launch.exitCode, 0);
}

}  // namespace
