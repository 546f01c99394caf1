#include "platform/single_instance/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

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

std::unique_ptr<SingleInstance> SingleInstance::acquire(const QString& socketPath, const QStringList& links,
                                                        Role* role) {
  // No socket options: with them Qt binds elsewhere and renames the socket
  // into place, replacing a live instance's socket instead of failing.
  auto* server = new QLocalServer();
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (server->listen(socketPath)) {
      if (role) *role = Role::Primary;
      return std::unique_ptr<SingleInstance>(new SingleInstance(server));
    }
    if (forward(socketPath, links)) {
      delete server;
      if (role) *role = Role::Forwarded;
      return nullptr;
    }
    // Nobody answers: a socket left by a crashed instance.
    QLocalServer::removeServer(socketPath);
  }
  delete server;
  if (role) *role = Role::Failed;
  return nullptr;
}

SingleInstance::SingleInstance(QLocalServer* server) : server_(server) {
  server_->setParent(this);
  connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
}

SingleInstance::~SingleInstance() = default;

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
