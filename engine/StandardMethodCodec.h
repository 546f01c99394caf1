#pragma once

#include "engine/MethodCall.h"
#include "engine/MethodResponse.h"

#include <QByteArray>

namespace engine {

// Envelopes of method calls and their answers, built on the message codec.
// An empty answer means "not implemented" (no handler, or unknown method).
class StandardMethodCodec {
 public:
  static QByteArray encodeMethodCall(const MethodCall& call);
  static MethodCall decodeMethodCall(const QByteArray& message);

  static QByteArray encodeSuccessEnvelope(const QVariant& value);
  static QByteArray encodeErrorEnvelope(const QString& code, const std::optional<QString>& message,
                                        const QVariant& details);
  // Throws CodecError on a malformed envelope.
  static MethodResponse decodeEnvelope(const QByteArray& envelope);
};

}  // namespace engine
