#pragma once

#include "services/socket/SocketMessage.h"

#include <QPointer>
#include <QString>

#include <functional>

namespace socketio {
class SocketIoClient;
}

namespace app {

// One Socket.IO connection to the API host, opened with one access token:
// it hands every "update" event to its callback as a SocketMessage. The app
// only listens; it never emits. The client reconnects by itself (5 attempts,
// 5 s growing to 10 s), also after the server ended the session, as it does
// when it restarts; a refused token is not retried.
class SocketService {
 public:
  using MessageCallback = std::function<void(const SocketMessage&)>;

  // Connects at once (on the next turn of the event loop).
  SocketService(MessageCallback onMessage, QString token);
  ~SocketService();
  SocketService(const SocketService&) = delete;
  SocketService& operator=(const SocketService&) = delete;

  void connect();
  void dispose();

  bool isConnected() const { return connected_; }
  // Later connection attempts of this connection use the new token.
  void setToken(const QString& token);

  // The API base without "/v2": the Socket.IO server sits at the host's root.
  static QString socketUrl();

 private:
  void setupListeners();
  void onUpdate(const QJsonValue& data);
  void disconnectStep();

  MessageCallback onMessage_;
  QString token_;
  QPointer<socketio::SocketIoClient> socket_;
  bool connected_ = false;
};

}  // namespace app
