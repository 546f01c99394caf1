/*
 * Wraps one method channel so that a call ends in a value or in a log line instead of a
 * std::exception. A MethodChannel is built for each use from the stored endpoint and name;
 * setHandler notes its registration so that the destructor can undo it.
 */
#include "features/meetings/MeetingChannelClient.h"

#include "native/NativeReply.h"

namespace app {

MeetingChannelClient::MeetingChannelClient(const engine::BinaryMessenger::Endpoint& messenger, QString channel,
                                           const Logger& log)
    : messenger_(messenger), messengerAlive_(&messenger.messenger()), channel_(std::move(channel)), log_(log) {}

MeetingChannelClient::~MeetingChannelClient() {
  // A client that never registered must not clear the channel's handler. The QPointer turns null
  // when the messenger went first, and the endpoint is then left alone.
  if (registered_ && messengerAlive_) engine::MethodChannel(messenger_, channel_).setMethodCallHandler({});
}

// The parameters are values because the coroutine still uses method and failurePrefix after its
// wait.
QCoro::Task<std::optional<QVariant>> MeetingChannelClient::call(QString method, QVariant arguments,
                                                                QString failurePrefix) const {
  const engine::MethodChannel channel(messenger_, channel_);
  engine::MethodResponse response;
  try {
    auto pending = channel.call(method, arguments);
    response = co_await pending;
  } catch (const std::exception& e) {
    log_.severe(failurePrefix + QStringLiteral(": ") + QString::fromUtf8(e.what()));
    co_return std::nullopt;
  }
  if (response.isSuccess()) co_return response.value;
  // Needed only to word the log line: it separates an error sent by the runner from a method
  // nobody handles there.
  const NativeAck reply = NativeAck::from(channel_, method, response);
  const QString error = reply.isError() ? QStringLiteral("PlatformException(%1)").arg(reply.failureText())
                                        : QStringLiteral("MissingPluginException(%1)").arg(reply.missingMethodText());
  log_.severe(failurePrefix + QStringLiteral(": ") + error);
  co_return std::nullopt;
}

// The handler runs before the reply is sent, so long work should be started in it, not waited for.
void MeetingChannelClient::setHandler(std::function<void(const engine::MethodCall&)> handler) {
  engine::MethodChannel(messenger_, channel_)
      .setMethodCallHandler([handler = std::move(handler)](const engine::MethodCall& call,
                                                           const engine::MethodResult& result) {
        handler(call);
        result.success();
      });
  registered_ = true;
}

}  // namespace app
