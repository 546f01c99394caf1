#include "platform/single_instance/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <QDeadlineTimer>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

QString SingleInstance::defaultSocketPath() {
  const QString fromEnv = qEnvironmentVariable("VANTREL_INSTANCE_SOCKET");
  if (!fromEnv.isEmpty()) return fromEnv;
  // The runtime folder is the user's own (mode 0700), so nobody else can
  // reach the socket; without one, a folder of our own with that mode.
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) {
    folder = QDir(QDir::tempPath()).filePath(QStringLiteral("vantrel-%1").arg(::getuid()));
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  return QDir(folder).filePath(QStringLiteral("vantrel.sock"));
}

bool SingleInstance::forward(const QString& socketPath, const QStringList& links) {
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  if (!socket.waitForConnected(1000)) return false;
  QByteArray message;
  if (links.isEmpty()) {
    message = "\n";
  } else {
    for (const QString& link : links.mid(0, kMaxLinksPerLaunch)) {
      QByteArray line = link.toUtf8();
      line.replace('\n', ' ');
      message += line.left(kMaxLinkBytes) + '\n';
    }
  }
  socket.write(message);
  if (!socket.waitForBytesWritten(1000)) return false;
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
  return true;
}

namespace {

// The lock file's descriptor, or -1. A link in its place is not ours to follow.
int openLockFile(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != ELOOP) return -1;
    ::unlink(name.constData());
  }
  return -1;
}

bool takeLock(int fd) {
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  return rc == 0;
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::acquire(const QString& socketPath, const QStringList& links,
                                                        Role* role, std::chrono::milliseconds busyWait) {
  const auto done = [role](Role r) {
    if (role) *role = r;
  };
  const int lockFd = openLockFile(socketPath + QStringLiteral(".lock"));
  if (lockFd < 0) {
    // Without the lock a live instance cannot be told from a dead one: a
    // socket there is left alone.
    auto* server = new QLocalServer();
    if (server->listen(socketPath)) {
      done(Role::Primary);
      return std::unique_ptr<SingleInstance>(new SingleInstance(server, -1));
    }
    delete server;
    done(forward(socketPath, links) ? Role::Forwarded : Role::Failed);
    return nullptr;
  }
  QDeadlineTimer deadline(busyWait);
  for (;;) {
    if (takeLock(lockFd)) {
      // No instance lives: a socket there is a dead one's. No socket
      // options: with them Qt binds elsewhere and renames the socket into place.
      QLocalServer::removeServer(socketPath);
      auto* server = new QLocalServer();
      if (server->listen(socketPath)) {
        done(Role::Primary);
        return std::unique_ptr<SingleInstance>(new SingleInstance(server, lockFd));
      }
      delete server;
      done(Role::Failed);
      return std::unique_ptr<SingleInstance>(new SingleInstance(nullptr, lockFd));
    }
    // An instance lives: it gets the links, however long it takes to answer.
    if (forward(socketPath, links)) {
      ::close(lockFd);
      done(Role::Forwarded);
      return nullptr;
    }
    if (deadline.hasExpired()) {
      ::close(lockFd);
      done(Role::Busy);
      return nullptr;
    }
    QThread::msleep(100);
  }
}

SingleInstance::SingleInstance(QLocalServer* server, int lockFd) : server_(server), lockFd_(lockFd) {
  if (!server_) return;
  server_->setParent(this);
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
}

SingleInstance::~SingleInstance() {
  if (lockFd_ >= 0) ::close(lockFd_);
}


void SingleInstance::acceptConnections() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto lines = std::make_shared<int>(0);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, lines] {
      while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(kMaxLinkBytes + 2).trimmed();
        if (++*lines > kMaxLinksPerLaunch) {
          socket->abort();
          return;
        }
        if (line.isEmpty()) {
          emit activationRequested();
        } else {
          emit linkReceived(QString::fromUtf8(line));
        }
      }
      // A line longer than any link: not one of ours.
      if (socket->bytesAvailable() > kMaxLinkBytes + 1) socket->abort();
    });
  }
}

}  // namespace platform
