#pragma once

#include "protocols/socketio/Backoff.h"
#include "protocols/socketio/ClientOptions.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QUrl>

namespace socketio {

class EngineIoConnection;

// A Socket.IO v5 client over Engine.IO v4 web sockets: connects one namespace
// with an auth payload, delivers the server's events and reconnects after
// losses. It only listens: it sends no events and answers no acks.
//
// Reconnection follows the lost connection or a failed attempt (transport
// error, time-out); a refusal by the server (CONNECT_ERROR), a disconnect by
// the server, live or before the CONNECT answer (unless
// ClientOptions::reconnectAfterServerDisconnect), and close() end it for good
// until the next open().
class SocketIoClient : public QObject {
  Q_OBJECT

 public:
  enum class State { Disconnected, Connecting, Connected, WaitingToReconnect };
  Q_ENUM(State)

  // url: http(s) or ws(s) address of the server; a path names the namespace ("/" when none).
  explicit SocketIoClient(const QUrl& url, ClientOptions options = {}, QObject* parent = nullptr);
  ~SocketIoClient() override;

  // Starts connecting; does nothing unless Disconnected.
  void open();
  // Closes the connection and stops any reconnection; never reconnects by itself after it.
  void close();

  // Used by every later CONNECT, reconnections included.
  void setAuth(const QJsonObject& auth);
  QJsonObject auth() const;

  State state() const;
  bool isConnected() const;
  QString nsp() const;

 signals:
  void connected();
  // "io client disconnect", "io server disconnect", "transport close",
  // "transport error", "ping timeout" or "parse error".
  void disconnected(const QString& reason);
  // One attempt failed; data is the server's CONNECT_ERROR payload or {"message"}.
  void connectError(const QString& message, const QJsonValue& data);
  // What went wrong on an open connection, just before disconnected().
  void error(const QString& message);
  void reconnectAttempt(int attempt);
  // The last allowed attempt failed; the client stays disconnected.
  void reconnectFailed();
  void eventReceived(const QString& name, const QJsonArray& args);

 private:
  void startAttempt();
  void onEngineOpened();
  void onEngineMessage(const QString& payload);
  void onEngineClosed(const QString& reason, const QString& detail);
  void attemptFailed(const QString& message, const QJsonValue& data);
  void connectionLost(const QString& reason, const QString& detail);
  void endedByServer(const QString& message, const QJsonValue& data);
  void disconnectedByServer();
  void retryOrGiveUp();
  void dropEngine(bool sayGoodbye);
  void cancelTimers();

  QUrl endpoint_;
  QString nsp_;
  ClientOptions options_;
  Backoff backoff_;
  EngineIoConnection* engine_ = nullptr;
  State state_ = State::Disconnected;
  int attempts_ = 0;
  // Bumped by open() and close(), so that code after an emit can tell
  // whether a slot already took the client elsewhere.
  quint64 epoch_ = 0;
  bool autoConnectPending_ = false;
  TimerSource::TimerId connectTimer_ = 0;
  TimerSource::TimerId reconnectTimer_ = 0;
};

}  // namespace socketio
