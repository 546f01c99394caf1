/*
 * Runs an Xvfb process for as long as the object lives: start launches it and learns its display
 * number from its output, and the destructor ends it, by force if it does not leave within three
 * seconds.
 */
#include "PrivateDisplay.h"

#include <QDeadlineTimer>

namespace testsupport {

PrivateDisplay::~PrivateDisplay() {
  if (server_.state() != QProcess::NotRunning) {
    server_.terminate();
    if (!server_.waitForFinished(3000)) {
      server_.kill();
      server_.waitForFinished(3000);
    }
  }
}

bool PrivateDisplay::start(int timeoutMs) {
  // -displayfd: the server takes the first free number and writes it to its
  // standard output once it accepts connections.
  server_.setProcessChannelMode(QProcess::SeparateChannels);
  server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1920x1080x24", "-noreset", "-nolisten", "tcp"});
  if (!server_.waitForStarted(timeoutMs)) {
    error_ = "Xvfb did not start: " + server_.errorString();
    return false;
  }
  QDeadlineTimer deadline(timeoutMs);
  QByteArray out;
  // The newline marks the number as complete, since a read may deliver only its first digits. A
  // server that exits early ends the wait.
  while (!out.contains('\n') && !deadline.hasExpired()) {
    if (server_.state() == QProcess::NotRunning) break;
    server_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    out += server_.readAllStandardOutput();
  }
  bool ok = false;
  const int number = out.trimmed().toInt(&ok);
  if (!ok) {
    error_ = "Xvfb gave no display number: " + QString::fromLocal8Bit(server_.readAllStandardError()).trimmed();
    return false;
  }
  // Output "99" followed by a newline becomes ":99".
  name_ = ":" + QString::number(number);
  return true;
}

}  // namespace testsupport
