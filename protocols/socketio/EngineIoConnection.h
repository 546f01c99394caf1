#pragma once

#include "protocols/socketio/TimerSource.h"

#include <QObject>
#include <QUrl>
#include <QWebSocket>

#include <chrono>
#include <memory>

namespace socketio {

// One Engine.IO v4 session over one web socket: reads the open packet,
// answers the server's pings and watches for them, carries message packets.
// Used once: a new session needs a new object.
class EngineIoConnection : public QObject {
  Q_OBJECT

 public:
  // An incoming message or frame longer than maxMessageSize bytes ends the
  // session with a transport error, as soon as its length is read.
  EngineIoConnection(std::shared_ptr<TimerSource> timers, qint64 maxMessageSize, QObject* parent = nullptr);
  ~EngineIoConnection() override;

  // ws(s)://host:port/socket.io/?EIO=4&transport=websocket for an http(s) or
  // ws(s) base URL; an invalid URL for any other scheme.
  static QUrl endpoint(const QUrl& baseUrl);

  void open(const QUrl& endpoint);
  void sendMessage(const QString& payload);
  // Ends the session from this side: nothing is signalled after it.
  void close();

 signals:
  void opened();
  void messageReceived(const QString& payload);
  // Once, when the session ends without close(): reason is "transport close",
  // "transport error", "ping timeout" or "parse error"; detail says more, or is
  // empty. A web socket closed for a broken frame, or with a code other than a
  // plain end, is a transport error whose detail gives the close code and reason.
  void closed(const QString& reason, const QString& detail);

 private:
  void onText(const QString& text);
  void armPingWatchdog();
  void fail(const QString& reason, const QString& detail = {});

  std::shared_ptr<TimerSource> timers_;
  QWebSocket socket_;
  TimerSource::TimerId watchdog_ = 0;
  std::chrono::milliseconds pingWindow_{0};
  bool opened_ = false;
  bool finished_ = false;
};

}  // namespace socketio
