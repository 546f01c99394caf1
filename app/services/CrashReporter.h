#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace app {

// Failures that end the process: an exception nothing caught
// (std::terminate) and the fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT). Nothing can be sent while the process dies, so the handler
// writes a small report file with write(2) alone (async-signal-safe), and
// the next start sends it as an "unhandled" error report.
class CrashReporter {
 public:
  struct Report {
    QString type;   // the exception's type, or the signal's name ("SIGSEGV")
    QString value;  // what() of the exception, or "Fatal signal <n>"
  };

  // Installs both handlers; the report goes to `reportPath` (absolute). A
  // second call only changes the path.
  static void install(const QString& reportPath);
  // "<app data>/last-crash.report".
  static QString defaultReportPath();

  // A report file above this is no report of ours.
  static constexpr qint64 kMaxReportBytes = 64 * 1024;
  // The report a previous run left, if any; the file is left in place. What
  // is no regular file of at most kMaxReportBytes is set aside unread.
  static std::optional<Report> readPendingReport(const QString& reportPath);
  // Sends the previous run's report through SentryService as unhandled and
  // deletes the file; true when there was one.
  static QCoro::Task<bool> sendPendingReport(QString reportPath);
};

}  // namespace app
