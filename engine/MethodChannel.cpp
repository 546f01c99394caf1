/*
 * Carries method calls over a messenger endpoint in both directions. Incoming bytes are decoded
 * into a MethodCall and handed to the handler with a MethodResult that wraps the reply; outgoing
 * calls are encoded, sent, and their reply bytes decoded into a MethodResponse. The coroutine
 * form, call, is built on invokeMethod and resumes from its response callback.
 */
#include "engine/MethodChannel.h"

#include "engine/StandardMessageCodec.h"
#include "engine/StandardMethodCodec.h"

#include <QCoroSignal>
#include <QDebug>

#include <coroutine>
#include <memory>
#include <optional>

namespace engine {

MethodChannel::MethodChannel(const BinaryMessenger::Endpoint& endpoint, QString name)
    : endpoint_(&endpoint), name_(std::move(name)) {}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const {
  if (!handler) {
    endpoint_->setMessageHandler(name_, {});
    return;
  }
  // The stored lambda can outlive this handle, so it captures a copy of the name rather than this.
  const QString channel = name_;
  endpoint_->setMessageHandler(
      name_, [channel, handler = std::move(handler)](const QByteArray& message, BinaryReply reply) {
        MethodCall call;
        try {
          call = StandardMethodCodec::decodeMethodCall(message);
        } catch (const CodecError& e) {
          qWarning().noquote() << "engine: malformed call on" << channel << ":" << e.what();
          // A caller whose message cannot be decoded still gets an error answer, and the handler
          // is not run.
          MethodResult(std::move(reply), channel)
              .error(QStringLiteral("DECODING_ERROR"), QString::fromUtf8(e.what()));
          return;
        }
        handler(call, MethodResult(std::move(reply), channel, call.method));
      });
}

void MethodChannel::invokeMethod(const QString& method, const QVariant& arguments,
                                 std::function<void(const MethodResponse&)> onResponse) const {
  // Encoding comes first, so a CodecError leaves before anything is sent.
  const QByteArray message = StandardMethodCodec::encodeMethodCall({method, arguments});
  BinaryReply reply;
  if (onResponse) {
    reply = [onResponse = std::move(onResponse)](const QByteArray& envelope) {
      MethodResponse response;
      try {
        response = StandardMethodCodec::decodeEnvelope(envelope);
      } catch (const CodecError& e) {
        // Malformed answer bytes become an error response, so onResponse still runs.
        response = MethodResponse::error(QStringLiteral("DECODING_ERROR"), QString::fromUtf8(e.what()));
      }
      onResponse(response);
    };
  }
  endpoint_->send(name_, message, std::move(reply));
}

namespace {

// Resumes a coroutine when the channel answers.
struct ResponseAwaiter {
  const MethodChannel* channel;
  QString method;
  QVariant arguments;
  std::shared_ptr<std::optional<MethodResponse>> slot = std::make_shared<std::optional<MethodResponse>>();

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    // The callback owns a share of the slot and never touches the awaiter itself; the slot must be
    // filled before resume, because await_resume reads it straight away.
    auto slot_ = slot;
    channel->invokeMethod(method, arguments, [slot_, handle](const MethodResponse& r) {
      *slot_ = r;
      handle.resume();
    });
  }
  MethodResponse await_resume() { return slot->value_or(MethodResponse::notImplemented()); }
};

}  // namespace

QCoro::Task<MethodResponse> MethodChannel::call(const QString& method, const QVariant& arguments) const {
  // Copy what the awaiter needs: this handle may not outlive the call.
  // Named awaiter and result: GCC 12 destroys temporaries of a co_await
  // expression twice.
  const MethodChannel self = *this;
  ResponseAwaiter awaiter{&self, method, arguments};
  MethodResponse response = co_await awaiter;
  co_return response;
}

}  // namespace engine
