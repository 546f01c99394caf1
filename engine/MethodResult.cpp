/*
 * Turns a handler's outcome into one encoded envelope and passes it to the caller's reply. Copies
 * of a result point at one State, whose atomic flag lets a single answer through; success, error
 * and notImplemented all end in State::send, and respond picks among them by kind. When the last
 * copy goes, the State destructor answers if nobody has.
 */
#include "engine/MethodResult.h"

#include "engine/StandardMessageCodec.h"
#include "engine/StandardMethodCodec.h"

#include <QDebug>

#include <atomic>

namespace engine {

struct MethodResult::State {
  BinaryReply reply;
  QString channel;
  QString method;
  std::atomic_bool answered{false};

  void send(const QByteArray& envelope) {
    // exchange sets the flag and returns its old value in one step, so of two threads answering
    // together just one sees false and goes on.
    if (answered.exchange(true)) {
      qWarning().noquote() << "engine: second answer to" << channel << method << "ignored";
      return;
    }
    if (reply) reply(envelope);
  }
  ~State() {
    if (!answered) {
      send(StandardMethodCodec::encodeErrorEnvelope(
          QStringLiteral("CALL_DROPPED"), QStringLiteral("The call was dropped without an answer"), {}));
    }
  }
};

MethodResult::MethodResult(BinaryReply reply, QString channel, QString method)
    : state_(std::make_shared<State>()) {
  state_->reply = std::move(reply);
  state_->channel = std::move(channel);
  state_->method = std::move(method);
}

void MethodResult::success(const QVariant& value) const {
  if (!state_) return;
  QByteArray envelope;
  try {
    envelope = StandardMethodCodec::encodeSuccessEnvelope(value);
  } catch (const CodecError& e) {
    // An unencodable value is turned into an error answer here, before the flag is claimed, so the
    // caller still hears back.
    envelope = StandardMethodCodec::encodeErrorEnvelope(
        QStringLiteral("ENCODING_ERROR"), QString::fromUtf8(e.what()), {});
  }
  state_->send(envelope);
}

void MethodResult::error(const QString& code, const std::optional<QString>& message,
                         const QVariant& details) const {
  if (!state_) return;
  QByteArray envelope;
  try {
    envelope = StandardMethodCodec::encodeErrorEnvelope(code, message, details);
  } catch (const CodecError& e) {
    envelope = StandardMethodCodec::encodeErrorEnvelope(code, message, {});
  }
  state_->send(envelope);
}

void MethodResult::notImplemented() const {
  // decodeEnvelope reads empty bytes as not implemented.
  if (state_) state_->send(QByteArray());
}

void MethodResult::respond(const MethodResponse& response) const {
  switch (response.kind) {
    case MethodResponse::Kind::Success:
      success(response.value);
      break;
    case MethodResponse::Kind::Error:
      error(response.code, response.message, response.details);
      break;
    case MethodResponse::Kind::NotImplemented:
      notImplemented();
      break;
  }
}

bool MethodResult::answered() const { return state_ && state_->answered; }

}  // namespace engine
