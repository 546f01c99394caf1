/*
 * Turns events, errors and the end of a stream into messages on one channel, dropping them once
 * the shared active flag is false; endOfStream clears that flag after its last message.
 */
#include "engine/EventSink.h"

#include "engine/StandardMessageCodec.h"
#include "engine/StandardMethodCodec.h"

#include <QDebug>

namespace engine {

void EventSink::send(const QByteArray& message) const {
  if (!isActive()) return;
  endpoint_->send(channel_, message);
}

void EventSink::success(const QVariant& event) const {
  if (!isActive()) return;
  try {
    send(StandardMethodCodec::encodeSuccessEnvelope(event));
  } catch (const CodecError& e) {
    qWarning().noquote() << "engine: event on" << channel_ << "not sent:" << e.what();
  }
}

void EventSink::error(const QString& code, const std::optional<QString>& message,
                      const QVariant& details) const {
  if (!isActive()) return;
  try {
    send(StandardMethodCodec::encodeErrorEnvelope(code, message, details));
  } catch (const CodecError&) {
    // Details that cannot be encoded are replaced by null, so the error still goes out.
    send(StandardMethodCodec::encodeErrorEnvelope(code, message, {}));
  }
}

void EventSink::endOfStream() const {
  if (!isActive()) return;
  // Empty bytes mark the end; envelopes start with a kind byte.
  send(QByteArray());
  *active_ = false;
}

}  // namespace engine
