#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

class QLocalServer;

namespace platform {

// One running instance per user. A later launch hands its links (or, without
// links, a request to show the window) to the running one over a local socket
// in a folder only the user can enter, and ends; the desktop has no other way to give
// a running program a link it was asked to open.
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // The socket: $VANTREL_INSTANCE_SOCKET, else vantrel.sock in the user's
  // runtime folder (or a private folder of ours under the temporary folder).
  static QString defaultSocketPath();

  enum class Role { Primary, Forwarded, Failed };

  // Becomes the running instance, or hands the links to the one that runs.
  static std::unique_ptr<SingleInstance> acquire(const QString& socketPath, const QStringList& links, Role* role);

  ~SingleInstance() override;

  static constexpr int kMaxLinkBytes = 16 * 1024;
  static constexpr int kMaxLinksPerLaunch = 64;

 signals:
  void linkReceived(const QString& link);
  // A launch without links: the window should be shown again.
  void activationRequested();

 private:
  explicit SingleInstance(QLocalServer* server);
  static bool forward(const QString& socketPath, const QStringList& links);
  void acceptConnections();

  QLocalServer* server_;
};

}  // namespace platform
