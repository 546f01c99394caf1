/*
 * Runs the connection state machine of the client. Each attempt creates an engine, sends CONNECT
 * once the engine opens, and counts as connected when the server answers with a sid. Failures and
 * losses drop the engine first, then signal the host, and then may schedule a retry through the
 * timer source. Slots can call open() or close() from inside any signal, so code that goes on
 * after an emit compares epoch_ with the value it saved before.
 */
#include "protocols/socketio/SocketIoClient.h"

#include "protocols/socketio/EngineIoConnection.h"
#include "protocols/socketio/QtTimerSource.h"
#include "protocols/socketio/SocketPacket.h"

#include <QRandomGenerator>

namespace socketio {
namespace {

QString namespaceOf(const QUrl& url) {
  QString path = url.path();
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  return path.isEmpty() ? QStringLiteral("/") : path;
}

QJsonObject messageData(const QString& message) { return QJsonObject{{QStringLiteral("message"), message}}; }

// Accepts a bare string or an object with a string "message". toObject() on any other value gives
// an empty object, which leads to the fallback text.
QString messageOf(const QJsonValue& data) {
  if (data.isString()) return data.toString();
  const QJsonValue message = data.toObject().value(QLatin1String("message"));
  return message.isString() ? message.toString() : QStringLiteral("connection refused");
}

// Fills in the timer source and random function, because the rest of the class calls both without
// a null check.
ClientOptions withDefaults(ClientOptions options) {
  if (!options.timers) options.timers = std::make_shared<QtTimerSource>();
  if (!options.random) options.random = [] { return QRandomGenerator::global()->generateDouble(); };
  return options;
}

}  // namespace

// backoff_ reads options_, so options_ must stay declared before it in the class: members are
// initialised in declaration order.
SocketIoClient::SocketIoClient(const QUrl& url, ClientOptions options, QObject* parent)
    : QObject(parent),
      endpoint_(EngineIoConnection::endpoint(url)),
      nsp_(namespaceOf(url)),
      options_(withDefaults(std::move(options))),
      backoff_(options_.reconnectionDelay, options_.reconnectionDelayMax, options_.randomizationFactor) {
  if (options_.autoConnect) {
    // Queued, so that the owner can connect its slots first.
    autoConnectPending_ = true;
    // An open() or close() made before the event loop gets here clears the flag, which turns this
    // queued call into a no-op.
    QMetaObject::invokeMethod(
        this, [this] { if (autoConnectPending_) open(); }, Qt::QueuedConnection);
  }
}

// Timer callbacks hold a raw this and the timer source may outlive the client, so pending timers
// have to be cancelled here. No signal is emitted, but a connected server still gets a DISCONNECT.
SocketIoClient::~SocketIoClient() {
  cancelTimers();
  dropEngine(state_ == State::Connected);
}

void SocketIoClient::open() {
  autoConnectPending_ = false;
  if (state_ != State::Disconnected) return;
  ++epoch_;
  attempts_ = 0;
  // A bad URL cannot improve by retrying, so this reports the error and stays Disconnected without
  // scheduling anything.
  if (!endpoint_.isValid()) {
    const QString message = QStringLiteral("invalid server URL");
    emit connectError(message, messageData(message));
    return;
  }
  startAttempt();
}

void SocketIoClient::close() {
  // Bumped before anything else so that, when close() is called from a slot, the code that emitted
  // the signal sees the change and does not schedule a retry.
  ++epoch_;
  autoConnectPending_ = false;
  const bool wasConnected = state_ == State::Connected;
  cancelTimers();
  dropEngine(wasConnected);
  state_ = State::Disconnected;
  attempts_ = 0;
  // Emitted last, with the state already settled, so a slot may call open() at once. Closing
  // during an attempt or a wait emits nothing.
  if (wasConnected) emit disconnected(QStringLiteral("io client disconnect"));
}

void SocketIoClient::setAuth(const QJsonObject& auth) { options_.auth = auth; }

QJsonObject SocketIoClient::auth() const { return options_.auth; }

SocketIoClient::State SocketIoClient::state() const { return state_; }

bool SocketIoClient::isConnected() const { return state_ == State::Connected; }

QString SocketIoClient::nsp() const { return nsp_; }

void SocketIoClient::startAttempt() {
  state_ = State::Connecting;
  // A fresh Engine.IO session for every attempt: nothing of a lost one is reused.
  engine_ = new EngineIoConnection(options_.timers, options_.maxMessageSize, this);
  QObject::connect(engine_, &EngineIoConnection::opened, this, &SocketIoClient::onEngineOpened);
  QObject::connect(engine_, &EngineIoConnection::messageReceived, this, &SocketIoClient::onEngineMessage);
  QObject::connect(engine_, &EngineIoConnection::closed, this, &SocketIoClient::onEngineClosed);
  // One timer covers the whole attempt, from opening the web socket to the server's CONNECT
  // answer. It is stopped on success or by dropEngine().
  connectTimer_ = options_.timers->startSingleShot(options_.timeout, [this] {
    connectTimer_ = 0;
    attemptFailed(QStringLiteral("timeout"), messageData(QStringLiteral("timeout")));
  });
  engine_->open(endpoint_);
}

void SocketIoClient::onEngineOpened() {
  // An open engine is not yet a connected client: the state stays Connecting until the server
  // answers. For "/chat" with auth {"token":"x"} this sends 0/chat,{"token":"x"}.
  SocketPacket request{SocketPacket::Type::Connect, nsp_};
  if (!options_.auth.isEmpty()) request.data = options_.auth;
  engine_->sendMessage(request.encode());
}

void SocketIoClient::onEngineMessage(const QString& payload) {
  QString why;
  const auto packet = SocketPacket::decode(payload, &why);
  // Unreadable text ends the session the same way as a lost engine, so it fails a pending attempt
  // or drops a live connection.
  if (!packet) return onEngineClosed(QStringLiteral("parse error"), QStringLiteral("parse error: ") + why);
  if (packet->nsp != nsp_) return;

  switch (packet->type) {
    case SocketPacket::Type::Connect:
      if (state_ != State::Connecting) return;
      if (!packet->data.toObject().value(QLatin1String("sid")).isString()) {
        return onEngineClosed(QStringLiteral("parse error"), QStringLiteral("parse error: CONNECT without a sid"));
      }
      // The attempt's timer must stop before the state changes hands, or it would later tear down
      // a working connection.
      options_.timers->cancel(connectTimer_);
      connectTimer_ = 0;
      state_ = State::Connected;
      // A later loss then starts again with the first retry and its short delay.
      attempts_ = 0;
      emit connected();
      return;
    case SocketPacket::Type::ConnectError:
      if (state_ == State::Connecting) endedByServer(messageOf(packet->data), packet->data);
      return;
    case SocketPacket::Type::Disconnect:
      disconnectedByServer();
      return;
    case SocketPacket::Type::Event:
      if (state_ == State::Connected) {
        // decode() has already checked that the array is non-empty and starts with a string.
        // ["chat",1,2] is emitted as name "chat" with args [1,2].
        QJsonArray args = packet->data.toArray();
        const QString name = args.takeAt(0).toString();
        emit eventReceived(name, args);
      }
      return;
    case SocketPacket::Type::Ack:
    case SocketPacket::Type::BinaryEvent:
    case SocketPacket::Type::BinaryAck:
      // No acks are asked for and binary attachments are not supported.
      return;
  }
}

void SocketIoClient::onEngineClosed(const QString& reason, const QString& detail) {
  if (state_ == State::Connecting) {
    const QString message = detail.isEmpty() ? reason : detail;
    attemptFailed(message, messageData(message));
  } else if (state_ == State::Connected) {
    connectionLost(reason, detail);
  }
}

void SocketIoClient::attemptFailed(const QString& message, const QJsonValue& data) {
  dropEngine(false);
  state_ = State::Disconnected;
  // If a slot of connectError calls open() or close(), the epoch differs afterwards and the retry
  // is left to that newer call.
  const quint64 epoch = epoch_;
  emit connectError(message, data);
  if (epoch == epoch_) retryOrGiveUp();
}

void SocketIoClient::connectionLost(const QString& reason, const QString& detail) {
  dropEngine(false);
  state_ = State::Disconnected;
  const quint64 epoch = epoch_;
  // Each of the two emits can run a slot that reopens or closes the client, so the epoch is
  // checked after both.
  if (!detail.isEmpty()) emit error(detail);
  if (epoch != epoch_) return;
  emit disconnected(reason);
  if (epoch == epoch_) retryOrGiveUp();
}

// The server refused or ended the session on purpose: retrying would only
// repeat that, unless the host asked to come back after a server's restart.
void SocketIoClient::endedByServer(const QString& message, const QJsonValue& data) {
  // Saved before the state is overwritten, since it decides between disconnected() and
  // connectError().
  const bool wasConnected = state_ == State::Connected;
  dropEngine(false);
  state_ = State::Disconnected;
  attempts_ = 0;
  if (wasConnected) {
    const quint64 epoch = epoch_;
    emit disconnected(QStringLiteral("io server disconnect"));
    if (epoch == epoch_ && options_.reconnectAfterServerDisconnect) retryOrGiveUp();
  } else {
    emit connectError(message, data);
  }
}

// A DISCONNECT before the CONNECT answer is a server going down mid-attempt,
// not a refusal: it counts as a failed attempt when such ends are retried.
void SocketIoClient::disconnectedByServer() {
  const QString message = QStringLiteral("io server disconnect");
  if (state_ == State::Connecting && options_.reconnectAfterServerDisconnect) {
    return attemptFailed(message, messageData(message));
  }
  endedByServer(message, messageData(message));
}

void SocketIoClient::retryOrGiveUp() {
  if (!options_.reconnection) return;
  // The first open() is not counted. With a limit of 2, the retries numbered 1 and 2 run, and the
  // failure of the second finds attempts_ at 2 and emits reconnectFailed().
  if (attempts_ >= options_.reconnectionAttempts) {
    attempts_ = 0;
    emit reconnectFailed();
    return;
  }
  state_ = State::WaitingToReconnect;
  // attempts_ goes up only when the timer fires, so the delay is computed for the coming attempt,
  // attempts_ + 1.
  const auto delay = backoff_.delay(attempts_ + 1, options_.random());
  reconnectTimer_ = options_.timers->startSingleShot(delay, [this] {
    reconnectTimer_ = 0;
    const quint64 epoch = epoch_;
    emit reconnectAttempt(++attempts_);
    if (epoch == epoch_ && state_ == State::WaitingToReconnect) startAttempt();
  });
}

void SocketIoClient::dropEngine(bool sayGoodbye) {
  options_.timers->cancel(connectTimer_);
  connectTimer_ = 0;
  if (!engine_) return;
  if (sayGoodbye) engine_->sendMessage(SocketPacket{SocketPacket::Type::Disconnect, nsp_}.encode());
  // Disconnected before close(), so nothing the engine still emits can re-enter this client.
  QObject::disconnect(engine_, nullptr, this, nullptr);
  engine_->close();
  // Later: this may run inside one of the engine's own signals.
  engine_->deleteLater();
  engine_ = nullptr;
}

void SocketIoClient::cancelTimers() {
  options_.timers->cancel(connectTimer_);
  options_.timers->cancel(reconnectTimer_);
  connectTimer_ = 0;
  reconnectTimer_ = 0;
}

}  // namespace socketio
