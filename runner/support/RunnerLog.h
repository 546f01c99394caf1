#pragma once

#include <QByteArray>
#include <QString>

namespace runner {

// A diagnostic console line on standard output (the runner's lines begin with
// an emoji marker and often the type's name). Never pass a secret.
// Any thread: each line is written whole.
void consoleLine(const QString& line);

// Another program's text (a window title, an application name) in a log line:
// line ends and other control characters as \uXXXX, at most 256 characters.
QString loggable(QStringView text);

// Lets tests capture the console lines; null restores standard output.
using ConsoleSink = void (*)(const QString& line);
void setConsoleSink(ConsoleSink sink);

// The system log of one component: subsystem and category, as a Qt logging
// category named "<subsystem>.<category>" on standard error.
class UnifiedLogger {
 public:
  UnifiedLogger(const QString& subsystem, const QString& category);
  void info(const QString& message) const;
  void debug(const QString& message) const;
  void error(const QString& message) const;
  const QByteArray& name() const { return name_; }

 private:
  QByteArray name_;
};

inline constexpr const char* kRunnerLogSubsystem = "io.vantrel.app.macos";

}  // namespace runner
