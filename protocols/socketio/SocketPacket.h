#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <optional>

namespace socketio {

// One Socket.IO v5 packet in its text form:
// <type>[<attachments>-][<namespace>,][<ack id>][<JSON data>]
struct SocketPacket {
  enum class Type { Connect = 0, Disconnect = 1, Event = 2, Ack = 3, ConnectError = 4, BinaryEvent = 5, BinaryAck = 6 };

  Type type = Type::Event;
  QString nsp = QStringLiteral("/");
  std::optional<qint64> ackId;
  QJsonValue data = QJsonValue(QJsonValue::Undefined);  // Undefined: no data
  int attachments = 0;                                   // binary types only

  QString encode() const;
  // nullopt, with the reason in *error, for text that is not a well-formed
  // packet: unknown type, bad namespace, ack id or JSON, or data of the wrong
  // shape for the type (an event needs ["name", ...], an ack an id, ...).
  static std::optional<SocketPacket> decode(QStringView text, QString* error = nullptr);

  bool operator==(const SocketPacket&) const = default;
};

}  // namespace socketio
