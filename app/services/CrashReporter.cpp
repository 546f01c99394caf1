/*
 * Records a failure that ends the process in a small file and hands it to SentryService on a later
 * run. install() stores the report path in a static buffer and then hooks std::terminate and the
 * fatal signals; both handlers end in writeReport, which writes at most one report per process. On
 * the next run sendPendingReport reads the file back, sends it and deletes it. The writer and
 * readPendingReport must agree on the "type=" and "value=" line format.
 */
#include "services/CrashReporter.h"

#include "services/SentryService.h"
#include "utils/Logger.h"
#include "utils/OwnFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cxxabi.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("CrashReporter"));
  return instance;
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Filled before any failure: a handler must not allocate.
char g_reportPath[PATH_MAX] = {};
// Read and set inside signal handlers, hence volatile sig_atomic_t.
volatile sig_atomic_t g_reportWritten = 0;
bool g_installed = false;
std::terminate_handler g_previousTerminate = nullptr;

const char* signalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "SIGNAL";
  }
}

// write(2) of a whole text; a short write is retried, a failure ends it.
void writeAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, text, length);
    if (n <= 0) return;
    text += n;
    length -= size_t(n);
  }
}

void writeText(int fd, const char* text) { writeAll(fd, text, std::strlen(text)); }

// The whole report, "type=<type>\nvalue=<value>\n", once per process.
void writeReport(const char* type, const char* valuePrefix, const char* value) {
  // The first report wins. onTerminate ends in an abort, whose SIGABRT enters onFatalSignal;
  // without this check that second report would truncate the file and lose the exception's type
  // and text.
  if (g_reportWritten || g_reportPath[0] == '\0') return;
  g_reportWritten = 1;
  // Never through a link, never waiting for a FIFO's reader.
  const int fd = ::open(g_reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return;
  writeText(fd, "type=");
  writeText(fd, type);
  writeText(fd, "\nvalue=");
  writeText(fd, valuePrefix);
  writeText(fd, value);
  writeText(fd, "\n");
  ::close(fd);
}

void onFatalSignal(int signal) {
  char number[16];
  // The digits are filled in from the end of the buffer, because snprintf is not
  // async-signal-safe. For signal 11, `at` goes from 15 to 14 and then 13, each time storing a
  // '1', and number + 13 reads "11".
  int at = int(sizeof number) - 1;
  number[at] = '\0';
  unsigned value = unsigned(signal);
  do {
    number[--at] = char('0' + value % 10);
    value /= 10;
  } while (value > 0 && at > 0);
  writeReport(signalName(signal), "Fatal signal ", number + at);
  // The default action ends the process as the signal meant to.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void onTerminate() {
  // These texts stand when terminate was called with no exception in flight.
  char type[256] = "std::terminate";
  char what[1024] = "terminate called without an active exception";
  if (std::exception_ptr current = std::current_exception()) {
    if (const std::type_info* info = abi::__cxa_current_exception_type()) {
      int status = 0;
      char* demangled = abi::__cxa_demangle(info->name(), nullptr, nullptr, &status);
      // Copying one byte less than the array holds keeps the last byte zero from the initializer,
      // so a name cut at 255 bytes still ends properly.
      std::strncpy(type, status == 0 && demangled ? demangled : info->name(), sizeof type - 1);
      std::free(demangled);
    }
    // An exception_ptr gives no access to its object, so the exception is thrown again here to
    // reach what().
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      std::strncpy(what, e.what(), sizeof what - 1);
    } catch (...) {
      std::strncpy(what, "an exception of no standard type", sizeof what - 1);
    }
  }
  // Newlines would split the report's lines.
  for (char* c = what; *c; ++c) {
    if (*c == '\n' || *c == '\r') *c = ' ';
  }
  writeReport(type, "", what);
  if (g_previousTerminate) g_previousTerminate();
  std::abort();
}

}  // namespace

QString CrashReporter::defaultReportPath() {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return dir + QStringLiteral("/last-crash.report");
}

void CrashReporter::install(const QString& reportPath) {
  const QByteArray path = QFile::encodeName(reportPath);
  // The terminating zero needs a byte too, so the longest path that fits has PATH_MAX - 1 bytes.
  if (path.size() >= PATH_MAX) {
    logger().warning(QStringLiteral("⚠️ Crash report path too long - fatal failures are not reported"));
    return;
  }
  QDir().mkpath(QFileInfo(reportPath).absolutePath());
  // The path must be in place before the handlers are installed below, as writeReport does nothing
  // while it is empty.
  std::memcpy(g_reportPath, path.constData(), size_t(path.size()) + 1);
  // Installing twice would save onTerminate as its own previous handler, and it would then call
  // itself without end.
  if (g_installed) return;
  g_installed = true;
  g_previousTerminate = std::set_terminate(onTerminate);
  struct sigaction action = {};
  action.sa_handler = onFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;  // a fault inside the handler ends the process
  for (int signal : kFatalSignals) sigaction(signal, &action, nullptr);
}

std::optional<CrashReporter::Report> CrashReporter::readPendingReport(const QString& reportPath) {
  // The handler writes a few hundred bytes: anything else there is set aside unread.
  QString problem;
  const std::optional<QByteArray> bytes = OwnFile::read(reportPath, kMaxReportBytes, &problem);
  if (!bytes) {
    // Without a problem text there is nothing to set aside, and the result is simply no report.
    if (!problem.isEmpty()) OwnFile::setAside(reportPath, problem, logger());
    return std::nullopt;
  }
  Report report;
  // Each field sits on one line, which onTerminate ensures by blanking line breaks in the
  // exception text. A report cut short leaves the missing field empty.
  for (const QByteArray& line : bytes->split('\n')) {
    if (line.startsWith("type=")) report.type = QString::fromUtf8(line.mid(5));
    if (line.startsWith("value=")) report.value = QString::fromUtf8(line.mid(6));
  }
  if (report.type.isEmpty()) report.type = QStringLiteral("Crash");
  return report;
}

QCoro::Task<bool> CrashReporter::sendPendingReport(QString reportPath) {
  const std::optional<Report> report = readPendingReport(reportPath);
  if (!report) co_return false;
  logger().warning(QStringLiteral("⚠️ The last run ended with an unhandled failure: ") + report->type);
  auto sending = SentryService::captureUnhandledException(report->type, report->value);
  co_await sending;
  // Deleted only after the await: if that throws or the process ends first, the file stays for the
  // next start.
  QFile::remove(reportPath);
  co_return true;
}

}  // namespace app
