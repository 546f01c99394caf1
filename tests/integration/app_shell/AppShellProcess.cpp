/*
 * Launches the program as a child process with an environment that points it at the fake service
 * and at a temporary home. The constructor prepares both once, so successive starts find the same
 * files. A start replaces the process and its collected output, then polls until a wanted line
 * appears, the program ends or time runs out.
 */
#include "AppShellProcess.h"

#include "services/Preferences.h"
#include "TestPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <csignal>

AppShellProcess::AppShellProcess(const QString& apiRoot) : env_(QProcessEnvironment::systemEnvironment()) {
  const QString data = home_.filePath("data");
  env_.insert("HOME", home_.path());
  env_.insert("XDG_DATA_HOME", data);
  env_.insert("XDG_CONFIG_HOME", home_.filePath("config"));
  env_.insert("XDG_CACHE_HOME", home_.filePath("cache"));
  env_.insert("QT_QPA_PLATFORM", "offscreen");
  env_.insert("VANTREL_INSTANCE_SOCKET", home_.filePath("vantrel.sock"));
  env_.insert("AUTH_BASE_URL_V2", apiRoot + "/v2");
  env_.insert("AUTH_BASE_URL_V1", apiRoot + "/v1");
  env_.insert("WEB_URL", apiRoot + "/web");
  env_.insert("GEMINI_PROXY_URL", apiRoot + "/ai");
  env_.insert("REMOTE_CONFIG_URL", apiRoot + "/remote-config.json");
  env_.insert("SENTRY_DSN", apiRoot + "/sentry");
  env_.insert("SENTRY_ENVIRONMENT", "development");
  env_.insert("INTERNET_PROBE_URL", apiRoot + "/health");
  env_.insert("UPDATE_FEED_URL", "");
  // Signed in from the start: the seeded account's token.
  env_.insert("DEV_VANTREL_TOKEN", "demo-token");
  // The runner answers no permission calls yet; the onboarding was seen.
  auto preferences = app::Preferences::open(QDir(data).filePath("Vantrel/Vantrel/preferences"));
  preferences->setBool("permissions_onboarding_complete", true);
}

bool AppShellProcess::startAndWaitFor(const QString& line, int timeoutMs) {
  return startAndWaitForAny({line}, timeoutMs) == 0;
}

int AppShellProcess::startAndWaitForAny(const QStringList& lines, int timeoutMs) {
  // Without this, a line left from the previous launch would match at once.
  output_.clear();
  process_ = std::make_unique<QProcess>();
  process_->setProcessEnvironment(env_);
  process_->setProcessChannelMode(QProcess::MergedChannels);
  if (!workingDirectory_.isEmpty()) process_->setWorkingDirectory(workingDirectory_);
  QElapsedTimer clock;
  clock.start();
  process_->start(testsupport::binDir() + QStringLiteral("/Vantrel"), {});
  if (!process_->waitForStarted(5000)) return -1;
  while (clock.elapsed() < timeoutMs) {
    // Reads in slices of at most 50 ms, so the deadline and the process state are checked even
    // when the program prints nothing.
    process_->waitForReadyRead(50);
    output_ += QString::fromUtf8(process_->readAll());
    // If several lines are present after one read, the lowest index wins, not the line printed
    // first.
    for (qsizetype i = 0; i < lines.size(); ++i) {
      if (output_.contains(lines[i])) {
        elapsedMs_ = clock.elapsed();
        return int(i);
      }
    }
    // Checked after the search, so a line printed just before the program ended can still match.
    if (process_->state() != QProcess::Running) return -1;
  }
  return -1;
}

qint64 AppShellProcess::processId() const {
  return process_ && process_->state() == QProcess::Running ? process_->processId() : 0;
}

bool AppShellProcess::stop(int timeoutMs) {
  if (!process_) return true;
  ::kill(pid_t(process_->processId()), SIGTERM);
  return waitForEnd(timeoutMs);
}

bool AppShellProcess::waitForEnd(int timeoutMs) {
  if (!process_) return true;
  // waitForFinished() is false for a process that has already ended.
  const bool ended = process_->state() == QProcess::NotRunning || process_->waitForFinished(timeoutMs);
  output_ += QString::fromUtf8(process_->readAll());
  // NormalExit only rules out a crash or death by signal; a nonzero exit code still gives true
  // here and has to be read through exitCode().
  return ended && process_->exitStatus() == QProcess::NormalExit;
}
