/*
 * Holds one Socket.IO client and hands its "update" events to a callback as SocketMessage values.
 * The constructor connects: any earlier client is disposed of, a new one is made with the token,
 * and its signals are wired up. A lost connection or an error clears connected_ but leaves the
 * client in place to reconnect by itself. dispose drops the client, after which connect can start
 * afresh.
 */
#include "services/socket/SocketService.h"

#include "config.h"
#include "protocols/socketio/OptionBuilder.h"
#include "protocols/socketio/SocketIoClient.h"
#include "services/models/JsonReader.h"
#include "services/socket/ClockTimerSource.h"
#include "utils/Clock.h"
#include "utils/Logger.h"

#include <QJsonArray>

namespace app {
namespace {

using namespace std::chrono_literals;

// Built on first use, so it does not depend on the order in which statics are initialized.
const Logger& logger() {
  static const Logger instance(QStringLiteral("SocketService"));
  return instance;
}

// The clock is looked up on each call, so a new client's timers run on the clock that is current
// when it is made.
socketio::ClientOptions connectionSettings(const QString& token) {
  return socketio::OptionBuilder()
      .setAuth({{QStringLiteral("token"), token}})
      .setReconnection(true)
      .setReconnectAfterServerDisconnect(true)
      .setReconnectionAttempts(5)
      .setReconnectionDelay(5000ms)
      .setReconnectionDelayMax(10000ms)
      .setTimeout(20000ms)
      .setAutoConnect(true)
      .setTimerSource(std::make_shared<ClockTimerSource>(Clock::current()))
      .build();
}

}  // namespace

SocketService::SocketService(MessageCallback onMessage, QString token)
    : onMessage_(std::move(onMessage)), token_(std::move(token)) {
  logger().info(QStringLiteral("🚀 SocketService constructor called"));
  // Logs whether there is a token, never the token itself.
  logger().info(QStringLiteral("🔑 Token present: %1").arg(token_.isEmpty() ? "false" : "true"));
  // Comes last because connect needs token_, and the listeners it sets up use onMessage_.
  connect();
}

SocketService::~SocketService() { dispose(); }

// remove takes out every "/v2" in the text, not just one at the end.
QString SocketService::socketUrl() { return Config::authBaseUrlV2().remove(QStringLiteral("/v2")); }

void SocketService::connect() {
  if (connected_) {
    logger().warning(QStringLiteral("⚠️ Already connected, skipping connection"));
    return;
  }
  // A client may still be there while connected_ is false, for example between reconnection
  // attempts. It has to go first, or two clients would deliver updates.
  dispose();
  try {
    socket_ = new socketio::SocketIoClient(QUrl(socketUrl()), connectionSettings(token_));
  } catch (const std::exception& error) {
    logger().severe(QStringLiteral("❌ Failed to create Socket.IO instance"), QString::fromUtf8(error.what()));
    disconnectStep();
  }
  // Also reached after a failed creation; socket_ is then still null from dispose, and
  // setupListeners logs that and returns.
  setupListeners();
}

void SocketService::setupListeners() {
  if (!socket_) {
    logger().severe(QStringLiteral("❌ Cannot setup socket listeners: Socket not initialized"));
    return;
  }
  using Client = socketio::SocketIoClient;
  Client* socket = socket_;
  // With the client as context object, these connections end with it. The lambdas also capture
  // this, which is why dispose must cut them before the service goes away.
  QObject::connect(socket, &Client::connected, socket, [this] {
    logger().info(QStringLiteral("✅ Socket.IO connected successfully"));
    connected_ = true;
  });
  QObject::connect(socket, &Client::disconnected, socket, [this](const QString& reason) {
    logger().warning(QStringLiteral("⚠️ Socket.IO disconnected"), reason);
    disconnectStep();
  });
  QObject::connect(socket, &Client::error, socket, [this](const QString& message) {
    logger().severe(QStringLiteral("❌ Socket.IO error: ") + message);
    disconnectStep();
  });
  QObject::connect(socket, &Client::connectError, socket, [this](const QString& message) {
    logger().severe(QStringLiteral("❌ Socket.IO connection error: ") + message);
    disconnectStep();
  });
  QObject::connect(socket, &Client::eventReceived, socket, [this](const QString& name, const QJsonArray& args) {
    // An update without arguments is passed on as null, which onUpdate drops as not an object.
    // Arguments after the first are ignored.
    if (name == QLatin1String("update")) onUpdate(args.isEmpty() ? QJsonValue() : args.first());
  });
}

void SocketService::onUpdate(const QJsonValue& data) {
  logger().fine(QStringLiteral("📨 Received update: ") + JsonReader::textForm(data));
  // A message that cannot be routed is dropped here: it must not take the app down.
  if (!data.isObject()) {
    logger().severe(QStringLiteral("❌ Dropped update that is not a JSON object"));
    return;
  }
  try {
    const SocketMessage message = SocketMessage::fromJson(data.toObject());
    // The callback runs inside the try, so a JsonReadError it throws, say from parsing the
    // payload, ends here too. Other exceptions pass through.
    if (onMessage_) onMessage_(message);
  } catch (const JsonReadError& error) {
    logger().severe(QStringLiteral("❌ Dropped update without a message type"), error.message());
  }
}

// Leaves socket_ alone, so the client can reconnect and its connected signal can set the flag
// again.
void SocketService::disconnectStep() {
  connected_ = false;
  logger().info(QStringLiteral("🔌 Socket disconnected - Socket.IO will handle reconnection automatically"));
}

void SocketService::setToken(const QString& token) {
  // Kept for clients made later; the current one, if there is one, is told separately.
  token_ = token;
  if (socket_) socket_->setAuth({{QStringLiteral("token"), token_}});
}

// May be called repeatedly: without a client it does nothing, so both connect and the destructor
// can call it freely.
void SocketService::dispose() {
  if (!socket_) return;
  // Quietly: the client's own goodbye is not a lost connection.
  QObject::disconnect(socket_, nullptr, nullptr, nullptr);
  socket_->close();
  // Later: dispose may run inside one of the client's signals.
  socket_->deleteLater();
  // Cleared at once, although the object lives until the event loop deletes it, so that nothing
  // here uses the old client again.
  socket_ = nullptr;
  connected_ = false;
  logger().info(QStringLiteral("🔌 Socket.IO connection disposed"));
}

}  // namespace app
