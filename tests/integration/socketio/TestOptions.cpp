/*
 * Builds the options in one chain; auto-connect is on, so a client made from them connects without
 * a call to open(), on the timer source that is moved in.
 */
#include "TestOptions.h"

#include "protocols/socketio/OptionBuilder.h"

using namespace std::chrono_literals;

socketio::ClientOptions appLikeOptions(std::shared_ptr<socketio::TimerSource> timers, const QString& token) {
  return socketio::OptionBuilder()
      .setAuth({{"token", token}})
      .setReconnection(true)
      .setReconnectionAttempts(5)
      .setReconnectionDelay(5000ms)
      .setReconnectionDelayMax(10000ms)
      .setTimeout(20000ms)
      .setAutoConnect(true)
      .setTimerSource(std::move(timers))
      .setRandomSource([] { return 0.5; })
      .build();
}
