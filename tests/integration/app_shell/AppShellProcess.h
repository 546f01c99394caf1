#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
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
  // SIGTERM, like a session ending; true when it ended normally.
  bool stop();
  const QString& output() const { return output_; }
  qint64 elapsedMsUntilWaited() const { return elapsedMs_; }

 private:
  QTemporaryDir home_;
  QProcessEnvironment env_;
  std::unique_ptr<QProcess> process_;
  QString output_;
  qint64 elapsedMs_ = 0;
};
