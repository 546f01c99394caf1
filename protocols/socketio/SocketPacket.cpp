/*
 * Reads and writes the text form of Socket.IO packets. decode() walks the text with one index,
 * taking the optional parts in their fixed order, then parses what is left as JSON and checks that
 * it suits the type. encode() writes the same parts in the same order but does not check the
 * shape.
 */
#include "protocols/socketio/SocketPacket.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace socketio {
namespace {

// An ack id or attachment count beyond this is not a number a peer means.
constexpr qsizetype kMaxDigits = 15;

bool isBinary(SocketPacket::Type type) {
  return type == SocketPacket::Type::BinaryEvent || type == SocketPacket::Type::BinaryAck;
}

// Counts ASCII digits only: isDigit() alone would also accept digits of other scripts.
qsizetype countDigits(QStringView text, qsizetype from) {
  qsizetype end = from;
  while (end < text.size() && text[end].isDigit() && text[end].unicode() < 128) ++end;
  return end - from;
}

// Any JSON value, not only the objects and arrays QJsonDocument takes.
std::optional<QJsonValue> parseJsonValue(QStringView text) {
  QJsonParseError error;
  // Wrapped in brackets so that a bare string or number parses too. The size check then refuses
  // text such as 1,2, which would become an array of two values.
  const QByteArray wrapped = '[' + text.toUtf8() + ']';
  const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) return std::nullopt;
  return doc.array().first();
}

// An empty string means the data fits the type; anything else is the reason for refusal. Binary
// types follow the same rules as their plain counterparts.
QString shapeError(const SocketPacket& p) {
  using Type = SocketPacket::Type;
  const QJsonValue& d = p.data;
  switch (p.type) {
    case Type::Connect:
      return d.isUndefined() || d.isObject() ? QString() : QStringLiteral("CONNECT data must be an object");
    case Type::Disconnect:
      return d.isUndefined() ? QString() : QStringLiteral("DISCONNECT carries no data");
    case Type::Event:
    case Type::BinaryEvent:
      return d.isArray() && !d.toArray().isEmpty() && d.toArray().first().isString()
                 ? QString()
                 : QStringLiteral("EVENT data must be [\"name\", ...]");
    case Type::Ack:
    case Type::BinaryAck:
      if (!p.ackId) return QStringLiteral("ACK needs an id");
      return d.isArray() ? QString() : QStringLiteral("ACK data must be an array");
    case Type::ConnectError:
      return d.isObject() || d.isString() ? QString() : QStringLiteral("CONNECT_ERROR data must be an object");
  }
  return QStringLiteral("unknown type");
}

}  // namespace

QString SocketPacket::encode() const {
  QString out = QString::number(int(type));
  if (isBinary(type)) out += QString::number(attachments) + QLatin1Char('-');
  // The default namespace is left out; any other needs the closing comma to separate it from an id
  // or data.
  if (nsp != QLatin1String("/")) out += nsp + QLatin1Char(',');
  if (ackId) out += QString::number(*ackId);
  if (data.isObject()) {
    out += QString::fromUtf8(QJsonDocument(data.toObject()).toJson(QJsonDocument::Compact));
  } else if (data.isArray()) {
    out += QString::fromUtf8(QJsonDocument(data.toArray()).toJson(QJsonDocument::Compact));
  } else if (!data.isUndefined()) {
    // QJsonDocument holds only an object or array at the top, so a plain value is written as a
    // one-element array and the outer brackets are cut off: ["no"] becomes "no" in quotes.
    const QByteArray wrapped = QJsonDocument(QJsonArray{data}).toJson(QJsonDocument::Compact);
    out += QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
  }
  return out;
}

// For example, 2/chat,12["hi"] gives type Event, namespace "/chat", ack id 12 and data ["hi"]. The
// first part that does not fit stops the reading.
std::optional<SocketPacket> SocketPacket::decode(QStringView text, QString* error) {
  auto refuse = [error](const QString& why) -> std::optional<SocketPacket> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (text.isEmpty()) return refuse(QStringLiteral("empty packet"));
  const QChar digit = text.front();
  if (digit < QLatin1Char('0') || digit > QLatin1Char('6')) return refuse(QStringLiteral("unknown packet type"));

  SocketPacket p;
  p.type = Type(digit.unicode() - '0');
  qsizetype i = 1;

  if (isBinary(p.type)) {
    const qsizetype digits = countDigits(text, i);
    // The bounds test comes before text[i + digits], which would otherwise read past the end when
    // the text stops after the digits.
    if (digits == 0 || digits > kMaxDigits || i + digits >= text.size() || text[i + digits] != QLatin1Char('-')) {
      return refuse(QStringLiteral("bad attachment count"));
    }
    p.attachments = text.mid(i, digits).toInt();
    i += digits + 1;
  }

  if (i < text.size() && text[i] == QLatin1Char('/')) {
    const qsizetype comma = text.indexOf(QLatin1Char(','), i);
    // Without a comma the namespace runs to the end of the text, so 0/chat is a CONNECT to "/chat"
    // with no data.
    const qsizetype end = comma < 0 ? text.size() : comma;
    p.nsp = text.mid(i, end - i).toString();
    i = comma < 0 ? end : end + 1;
  }

  // Digits here are taken as the ack id, never as the start of the data. The length limit keeps
  // the value within qint64.
  const qsizetype idDigits = countDigits(text, i);
  if (idDigits > kMaxDigits) return refuse(QStringLiteral("ack id too long"));
  if (idDigits > 0) {
    p.ackId = text.mid(i, idDigits).toLongLong();
    i += idDigits;
  }

  if (i < text.size()) {
    const auto value = parseJsonValue(text.mid(i));
    if (!value) return refuse(QStringLiteral("malformed JSON data"));
    p.data = *value;
  }

  // Callers rely on this last check: SocketIoClient takes the event name from the array without
  // testing it again.
  const QString why = shapeError(p);
  if (!why.isEmpty()) return refuse(why);
  return p;
}

}  // namespace socketio
