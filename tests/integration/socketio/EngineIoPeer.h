#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QWebSocketServer>

#include <vector>

class QWebSocket;

// A minimal Engine.IO v4 / Socket.IO v5 server on loopback, for what the real
// service cannot be made to do: drop a live connection, stay silent, send
// broken packets. Announces pingInterval 25000 and pingTimeout 20000 unless
// told otherwise and never pings by itself.
class EngineIoPeer : public QObject {
  Q_OBJECT

 public:
  struct Behaviour {
    bool sendOpen = true;     // the Engine.IO open packet
    bool ackConnect = true;   // answer CONNECT with 40{"sid"}
    bool disconnectOnConnect = false;  // answer CONNECT with a DISCONNECT (41)
    qint64 pingInterval = 25000;
    qint64 pingTimeout = 20000;
  };

  EngineIoPeer();
  explicit EngineIoPeer(Behaviour behaviour);
  ~EngineIoPeer() override;

  bool listen();
  QUrl url() const;  // http://127.0.0.1:<port>

  int connectionCount() const;  // accepted so far
  QStringList received() const;
  void sendToAll(const QString& text);
  void abortAll();

 private:
  Behaviour behaviour_;
  QWebSocketServer server_;
  std::vector<QWebSocket*> sockets_;
  QStringList received_;
  int connections_ = 0;
};
