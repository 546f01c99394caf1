/*
 * Converts between Engine.IO text frames and packets: the first character is the type digit, so
 * "4hello" becomes a Message whose data is "hello".
 */
#include "protocols/socketio/EnginePacket.h"

namespace socketio {

QString EnginePacket::encode() const { return QString::number(int(type)) + data; }

std::optional<EnginePacket> EnginePacket::decode(QStringView text) {
  if (text.isEmpty()) return std::nullopt;
  const QChar digit = text.front();
  if (digit < QLatin1Char('0') || digit > QLatin1Char('6')) return std::nullopt;
  return EnginePacket{Type(digit.unicode() - '0'), text.mid(1).toString()};
}

}  // namespace socketio
