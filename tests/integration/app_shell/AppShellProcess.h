#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The real Vantrel against the fake service, offscreen, in a home folder of
// its own that two launches share (preferences and start-up cache).
class AppShellProcess {
 public:
  // `apiRoot`: the fake service's http://127.0.0.1:<port>.
  explicit AppShellProcess(const QString& apiRoot);

  // Starts the program and reads its output until `line` shows up; false on time-out.
  bool startAndWaitFor(const QString& line, int timeoutMs);
  // The same for the first of several lines: its index, or -1 on time-out.
  int startAndWaitForAny(const QStringList& lines, int timeoutMs);
  // SIGTERM, like a session ending; true when it ended normally within `timeoutMs`.
  bool stop(int timeoutMs = 5000);
  // Waits for the program to end without asking it to; true when it ended normally within `timeoutMs`.
  bool waitForEnd(int timeoutMs);
  int exitCode() const { return process_ ? process_->exitCode() : -1; }
  // A variable of the program's environment from the next start on.
  void setEnvironment(const QString& name, const QString& value) { env_.insert(name, value); }
  const QString& output() const { return output_; }
  // The home folder both launches share.
  QString home() const { return home_.path(); }
  // The running program's process id (0 when none runs).
  qint64 processId() const;
  // The program's working folder for the next start (default: this process's).
  void setWorkingDirectory(const QString& folder) { workingDirectory_ = folder; }
  qint64 elapsedMsUntilWaited() const { return elapsedMs_; }

 private:
  QTemporaryDir home_;
  QProcessEnvironment env_;
  std::unique_ptr<QProcess> process_;
  QString output_;
  QString workingDirectory_;
  qint64 elapsedMs_ = 0;
};
