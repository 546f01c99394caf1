/*
 * Runs a stream of events over one message channel, with both ends in one class. The sending end
 * uses setStreamHandler(), which answers "listen" and "cancel" calls and gives the stream handler
 * a sink for its events; the receiving end uses listen() and cancel(). At most one subscription is
 * active per handler registration, tracked by a flag shared with its sink. The endpoint is held by
 * pointer and must outlive the channel and its handlers.
 */
#include "engine/EventChannel.h"

#include "engine/MethodChannel.h"
#include "engine/StandardMessageCodec.h"
#include "engine/StandardMethodCodec.h"

#include <QDebug>

namespace engine {

EventChannel::EventChannel(const BinaryMessenger::Endpoint& endpoint, QString name)
    : endpoint_(&endpoint), name_(std::move(name)) {}

void EventChannel::setStreamHandler(std::shared_ptr<StreamHandler> handler) const {
  if (!handler) {
    endpoint_->setMessageHandler(name_, {});
    return;
  }
  struct Subscription {
    std::shared_ptr<std::atomic_bool> active;
  };
  // Held by shared pointer because the messenger copies the handler before each run; a plain
  // member of the closure would lose its changes with the copy.
  auto current = std::make_shared<Subscription>();
  const BinaryMessenger::Endpoint* endpoint = endpoint_;
  const QString channel = name_;
  auto answer = [channel](const BinaryReply& reply, const std::optional<StreamError>& error) {
    MethodResult result(reply, channel);
    if (error) {
      result.error(error->code, error->message, error->details);
    } else {
      result.success();
    }
  };
  endpoint_->setMessageHandler(
      name_, [=](const QByteArray& message, BinaryReply reply) {
        MethodCall call;
        try {
          call = StandardMethodCodec::decodeMethodCall(message);
        } catch (const CodecError& e) {
          MethodResult(reply, channel).error(QStringLiteral("DECODING_ERROR"), QString::fromUtf8(e.what()));
          return;
        }
        if (call.method == QLatin1String("listen")) {
          // A second "listen" without a "cancel" replaces the first: the old flag is cleared and
          // the stream handler told to stop before the new subscription starts.
          if (current->active && *current->active) {
            *current->active = false;
            handler->onCancel({});
          }
          // Each subscription gets a new flag. Reusing the old one would turn a sink left over
          // from an earlier subscription active again.
          current->active = std::make_shared<std::atomic_bool>(true);
          auto error = handler->onListen(
              call.arguments, std::unique_ptr<EventSink>(new EventSink(endpoint, channel, current->active)));
          // A refused "listen" leaves nothing active, so a "cancel" after it is answered with the
          // error below.
          if (error) *current->active = false;
          answer(reply, error);
        } else if (call.method == QLatin1String("cancel")) {
          if (!current->active || !*current->active) {
            answer(reply, StreamError{QStringLiteral("error"), QStringLiteral("No active stream to cancel"), {}});
            return;
          }
          *current->active = false;
          answer(reply, handler->onCancel(call.arguments));
        } else {
          MethodResult(reply, channel).notImplemented();
        }
      });
}

void EventChannel::listen(const QVariant& arguments, Listener listener) const {
  const QString channel = name_;
  // Shared by the event handler and the callback for the "listen" answer, either of which may
  // outlast this call.
  auto l = std::make_shared<Listener>(std::move(listener));
  // Registered before "listen" is sent, so that the first event already finds a handler.
  endpoint_->setMessageHandler(name_, [l, channel](const QByteArray& message, BinaryReply reply) {
    if (reply) reply(QByteArray());
    // An empty message marks the end of the stream; it is not an envelope and must not reach the
    // decoder.
    if (message.isEmpty()) {
      if (l->onDone) l->onDone();
      return;
    }
    MethodResponse event;
    try {
      event = StandardMethodCodec::decodeEnvelope(message);
    } catch (const CodecError& e) {
      qWarning().noquote() << "engine: malformed event on" << channel << ":" << e.what();
      return;
    }
    if (event.isSuccess()) {
      if (l->onEvent) l->onEvent(event.value);
    } else if (l->onError) {
      l->onError(event.code, event.message, event.details);
    }
  });
  MethodChannel(*endpoint_, name_).invokeMethod(QStringLiteral("listen"), arguments,
                                               [l](const MethodResponse& r) {
                                                 if (l->onListenAnswer) l->onListenAnswer(r);
                                               });
}

void EventChannel::cancel(const QVariant& arguments,
                          std::function<void(const MethodResponse&)> onAnswer) const {
  // Removed before "cancel" is sent, so events still on their way no longer reach the listener.
  endpoint_->setMessageHandler(name_, {});
  MethodChannel(*endpoint_, name_).invokeMethod(QStringLiteral("cancel"), arguments, std::move(onAnswer));
}

}  // namespace engine
