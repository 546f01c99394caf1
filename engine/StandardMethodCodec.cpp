/*
 * Lays out method calls and answers as values written back to back. A call is the method name
 * followed by its arguments; an answer is a kind byte followed by one value for success, or by
 * code, message and details for an error. The decoders read in that same order, check the types,
 * and refuse leftover bytes.
 */
#include "engine/StandardMethodCodec.h"

#include "engine/StandardMessageCodec.h"

namespace engine {
namespace {
constexpr char kSuccess = 0;
constexpr char kError = 1;
}  // namespace

QByteArray StandardMethodCodec::encodeMethodCall(const MethodCall& call) {
  QByteArray out;
  StandardMessageCodec::writeValue(out, call.method);
  StandardMessageCodec::writeValue(out, call.arguments);
  return out;
}

MethodCall StandardMethodCodec::decodeMethodCall(const QByteArray& message) {
  StandardMessageCodec::Reader reader(message);
  const QVariant method = reader.readValue();
  if (method.metaType().id() != QMetaType::QString) {
    throw CodecError("method call does not start with a method name");
  }
  // A call without arguments still carries a null value here; bytes that end after the name make
  // readValue throw.
  QVariant arguments = reader.readValue();
  if (!reader.atEnd()) throw CodecError("method call has trailing bytes");
  return MethodCall{method.toString(), std::move(arguments)};
}

QByteArray StandardMethodCodec::encodeSuccessEnvelope(const QVariant& value) {
  QByteArray out;
  // For example, the value true is sent as the two bytes 00 01.
  out.append(kSuccess);
  StandardMessageCodec::writeValue(out, value);
  return out;
}

QByteArray StandardMethodCodec::encodeErrorEnvelope(const QString& code,
                                                    const std::optional<QString>& message,
                                                    const QVariant& details) {
  QByteArray out;
  out.append(kError);
  StandardMessageCodec::writeValue(out, code);
  // A missing message is written as null so that details stay the third value; an empty text stays
  // distinct from it.
  StandardMessageCodec::writeValue(out, message ? QVariant(*message) : QVariant());
  StandardMessageCodec::writeValue(out, details);
  return out;
}

MethodResponse StandardMethodCodec::decodeEnvelope(const QByteArray& envelope) {
  // This must come before readByte, which would throw on empty bytes.
  if (envelope.isEmpty()) return MethodResponse::notImplemented();
  StandardMessageCodec::Reader reader(envelope);
  const quint8 kind = reader.readByte();
  MethodResponse response;
  if (kind == kSuccess) {
    response = MethodResponse::success(reader.readValue());
  } else if (kind == kError) {
    // The three values are read before their types are checked, so a truncated envelope is
    // reported as truncated.
    const QVariant code = reader.readValue();
    const QVariant message = reader.readValue();
    QVariant details = reader.readValue();
    if (code.metaType().id() != QMetaType::QString) throw CodecError("error envelope without a code");
    if (message.isValid() && message.metaType().id() != QMetaType::QString) {
      throw CodecError("error envelope message is neither text nor null");
    }
    response = MethodResponse::error(code.toString(),
                                     message.isValid() ? std::optional<QString>(message.toString())
                                                       : std::nullopt,
                                     std::move(details));
  } else {
    throw CodecError("unknown envelope kind " + std::to_string(kind));
  }
  if (!reader.atEnd()) throw CodecError("envelope has trailing bytes");
  return response;
}

}  // namespace engine
