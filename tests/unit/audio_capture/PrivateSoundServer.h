#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// A PulseAudio daemon of one test, with only the modules the test asks for,
// so tests neither see nor disturb each other's sources.
class PrivateSoundServer {
 public:
  // modules: e.g. "module-null-sink sink_name=vsink"; the native protocol is added.
  explicit PrivateSoundServer(QStringList modules);
  ~PrivateSoundServer();

  bool start();
  void stop();
  QString server() const;  // "unix:<socket>"
  // Stops (SIGSTOP) and resumes (SIGCONT) the daemon: a server that hangs.
  void freeze();
  void thaw();
  // pactl against this server; its standard output.
  QString pactl(const QStringList& arguments);

 private:
  QStringList modules_;
  QTemporaryDir dir_;
  QProcess daemon_;
};
