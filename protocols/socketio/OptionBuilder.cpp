/*
 * Fills a ClientOptions value one field at a time. Each setter overwrites its field and returns
 * the same builder, so calls chain in any order and the last call for a field wins. Values are
 * stored as given, with no range checks here.
 */
#include "protocols/socketio/OptionBuilder.h"

namespace socketio {

OptionBuilder& OptionBuilder::setAuth(const QJsonObject& auth) {
  options_.auth = auth;
  return *this;
}

OptionBuilder& OptionBuilder::setReconnection(bool enabled) {
  options_.reconnection = enabled;
  return *this;
}

OptionBuilder& OptionBuilder::setReconnectAfterServerDisconnect(bool enabled) {
  options_.reconnectAfterServerDisconnect = enabled;
  return *this;
}

OptionBuilder& OptionBuilder::setReconnectionAttempts(int attempts) {
  options_.reconnectionAttempts = attempts;
  return *this;
}

OptionBuilder& OptionBuilder::setReconnectionDelay(std::chrono::milliseconds delay) {
  options_.reconnectionDelay = delay;
  return *this;
}

OptionBuilder& OptionBuilder::setReconnectionDelayMax(std::chrono::milliseconds delay) {
  options_.reconnectionDelayMax = delay;
  return *this;
}

OptionBuilder& OptionBuilder::setRandomizationFactor(double factor) {
  options_.randomizationFactor = factor;
  return *this;
}

OptionBuilder& OptionBuilder::setTimeout(std::chrono::milliseconds timeout) {
  options_.timeout = timeout;
  return *this;
}

OptionBuilder& OptionBuilder::setAutoConnect(bool enabled) {
  options_.autoConnect = enabled;
  return *this;
}

OptionBuilder& OptionBuilder::setMaxMessageSize(qint64 bytes) {
  options_.maxMessageSize = bytes;
  return *this;
}

// A null source may be passed: SocketIoClient replaces it with a QtTimerSource when it is
// constructed.
OptionBuilder& OptionBuilder::setTimerSource(std::shared_ptr<TimerSource> timers) {
  options_.timers = std::move(timers);
  return *this;
}

OptionBuilder& OptionBuilder::setRandomSource(RandomSource random) {
  options_.random = std::move(random);
  return *this;
}

// Returns a copy, so the builder can be changed and built again without touching earlier results,
// though copies share the same timer source.
ClientOptions OptionBuilder::build() const { return options_; }

}  // namespace socketio
