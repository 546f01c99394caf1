/*
 * Turns an asynchronous signal into an ordinary event-loop callback: the handler writes to end 0
 * of a socket pair and the notifier watches end 1.
 */
#include "runner/shell/TerminationSignals.h"

#include "runner/support/RunnerLog.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace runner {

namespace {

int g_signalFds[2] = {-1, -1};

void onTerminationSignal(int) {
  // A failed write, such as EAGAIN on a full socket, changes errno, which the interrupted code may
  // be about to read.
  const int saved = errno;
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signalFds[0], &c, 1);
  errno = saved;
}

}  // namespace

void TerminationSignals::install(QCoreApplication& app) {
  // A descriptor already set means an earlier install succeeded, so a repeated call adds no second
  // notifier.
  if (g_signalFds[0] >= 0) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalFds) != 0) return;
  // A burst of signals never blocks the handler.
  ::fcntl(g_signalFds[0], F_SETFL, ::fcntl(g_signalFds[0], F_GETFL) | O_NONBLOCK);
  auto* notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
    char c;
    [[maybe_unused]] ssize_t n = ::read(g_signalFds[1], &c, 1);
    consoleLine(QStringLiteral("🛑 Termination signal received"));
    QCoreApplication::quit();
  });
  // Installed last, so the handler finds the socket pair ready whenever a signal arrives.
  struct sigaction sa = {};
  sa.sa_handler = onTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

}  // namespace runner
