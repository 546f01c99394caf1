/*
 * Declares a chaining builder that keeps one ClientOptions as its working state. Setters change it
 * in place, and build() hands out a copy at any point.
 */
#pragma once

#include "protocols/socketio/ClientOptions.h"

namespace socketio {

// ClientOptions step by step:
//   OptionBuilder().setAuth({{"token", token}}).setReconnectionAttempts(5).setTimeout(20000ms).build()
class OptionBuilder {
 public:
  OptionBuilder& setAuth(const QJsonObject& auth);
  OptionBuilder& setReconnection(bool enabled);
  OptionBuilder& setReconnectAfterServerDisconnect(bool enabled);
  OptionBuilder& setReconnectionAttempts(int attempts);
  OptionBuilder& setReconnectionDelay(std::chrono::milliseconds delay);
  OptionBuilder& setReconnectionDelayMax(std::chrono::milliseconds delay);
  OptionBuilder& setRandomizationFactor(double factor);
  OptionBuilder& setTimeout(std::chrono::milliseconds timeout);
  OptionBuilder& setAutoConnect(bool enabled);
  OptionBuilder& setMaxMessageSize(qint64 bytes);
  OptionBuilder& setTimerSource(std::shared_ptr<TimerSource> timers);
  OptionBuilder& setRandomSource(RandomSource random);

  ClientOptions build() const;

 private:
  // Fields that no setter touched keep the defaults of ClientOptions, so a bare
  // OptionBuilder().build() equals a default-constructed value.
  ClientOptions options_;
};

}  // namespace socketio
