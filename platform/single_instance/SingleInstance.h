#pragma once

#include <QObject>
#include <QStringList>

#include <chrono>
#include <memory>

class QLocalServer;

namespace platform {

// One running instance per user. A later launch hands its links (or, without
// links, a request to show the window) to the running one over a local socket
// in a folder only the user can enter, and ends; the desktop has no other way to give
// a running program a link it was asked to open.
//
// The running instance holds an exclusive lock on "<socket>.lock" for its
// whole life: a launch that cannot take the lock knows an instance lives,
// however busy, and waits for it instead of taking its socket; only a launch
// that holds the lock may remove a socket left by a dead one.
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // The socket: $VANTREL_INSTANCE_SOCKET, else vantrel.sock in the user's
  // runtime folder (or a private folder of ours under the temporary folder).
  static QString defaultSocketPath();

  // Busy: an instance runs but took no hand-over within the wait; this
  // launch must end without starting. Failed: this launch is the only one
  // but cannot listen (it runs on without receiving links).
  enum class Role { Primary, Forwarded, Busy, Failed };

  static constexpr std::chrono::milliseconds kBusyInstanceWait{20000};

  // Becomes the running instance, or hands the links to the one that runs,
  // trying again until `busyWait` has passed while that one does not answer.
  static std::unique_ptr<SingleInstance> acquire(const QString& socketPath, const QStringList& links, Role* role,
                                                 std::chrono::milliseconds busyWait = kBusyInstanceWait);

  ~SingleInstance() override;

  static constexpr int kMaxLinkBytes = 16 * 1024;
  static constexpr int kMaxLinksPerLaunch = 64;

 signals:
  void linkReceived(const QString& link);
  // A launch without links: the window should be shown again.
  void activationRequested();

 private:
  SingleInstance(QLocalServer* server, int lockFd);
  static bool forward(const QString& socketPath, const QStringList& links);
  void acceptConnections();

  QLocalServer* server_;  // null when listening failed
  int lockFd_;
};

}  // namespace platform
