/*
 * Runs a pulseaudio child process whose socket, runtime and state paths all lie in a temporary
 * directory, and talks to it through pactl. A start returns only once the daemon answers, and a
 * stop leaves the directory ready for another start at the same address.
 */
#include "PrivateSoundServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <csignal>

PrivateSoundServer::PrivateSoundServer(QStringList modules) : modules_(std::move(modules)) {}

PrivateSoundServer::~PrivateSoundServer() { stop(); }

QString PrivateSoundServer::server() const { return QStringLiteral("unix:") + dir_.filePath(QStringLiteral("native")); }

bool PrivateSoundServer::start() {
  // With -n the daemon skips its default startup script, so just the modules loaded below exist;
  // the idle time of -1 keeps it running without clients.
  QStringList arguments{"--daemonize=no", "--exit-idle-time=-1", "--system=false", "-n", "--use-pid-file=no",
                        "--log-target=stderr"};
  for (const QString& module : modules_) arguments << "--load=" + module;
  arguments << "--load=module-native-protocol-unix socket=" + dir_.filePath(QStringLiteral("native"));
  auto environment = QProcessEnvironment::systemEnvironment();
  environment.insert("PULSE_RUNTIME_PATH", dir_.filePath("run"));
  environment.insert("PULSE_STATE_PATH", dir_.filePath("state"));
  // Every daemon claims one name on the session bus and the second one quits:
  // a bus that does not exist lets tests run their servers side by side.
  environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir_.filePath("no-bus"));
  daemon_.setProcessEnvironment(environment);
  daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  daemon_.start(QStringLiteral("pulseaudio"), arguments);
  if (!daemon_.waitForStarted(5000)) return false;
  // Ready once pactl gets an answer; the daemon takes ~100 ms.
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 10'000) {
    QProcess probe;
    probe.start(QStringLiteral("pactl"), {"-s", server(), "info"});
    if (probe.waitForFinished(2000) && probe.exitCode() == 0) return true;
    // A daemon that has already quit will not answer, so this fails at once without using up the
    // 10 seconds.
    if (daemon_.state() == QProcess::NotRunning) return false;
    QThread::msleep(20);
  }
  return false;
}

void PrivateSoundServer::freeze() {
  // The state check matters: without a process the id is 0, and kill with 0 signals the test's own
  // process group.
  if (daemon_.state() != QProcess::NotRunning) ::kill(pid_t(daemon_.processId()), SIGSTOP);
}

void PrivateSoundServer::thaw() {
  if (daemon_.state() != QProcess::NotRunning) ::kill(pid_t(daemon_.processId()), SIGCONT);
}

void PrivateSoundServer::stop() {
  if (daemon_.state() == QProcess::NotRunning) return;
  // A frozen process would not act on the terminate request until resumed, and the wait would run
  // its full 5 seconds.
  thaw();
  daemon_.terminate();
  if (!daemon_.waitForFinished(5000)) {
    daemon_.kill();
    daemon_.waitForFinished(2000);
  }
  // A killed daemon can leave its socket file behind; removing it frees the path for the next
  // start.
  QFile::remove(dir_.filePath(QStringLiteral("native")));
}

QString PrivateSoundServer::pactl(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral("pactl"), QStringList{"-s", server()} + arguments);
  // A failed or timed-out run is not reported: the caller gets whatever output came, possibly
  // none.
  process.waitForFinished(5000);
  return QString::fromUtf8(process.readAllStandardOutput());
}
