#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace socketio {

// One Engine.IO v4 text packet: a type digit followed by its data.
struct EnginePacket {
  enum class Type { Open = 0, Close = 1, Ping = 2, Pong = 3, Message = 4, Upgrade = 5, Noop = 6 };

  Type type = Type::Noop;
  QString data;

  QString encode() const;
  // nullopt for an empty text or an unknown type.
  static std::optional<EnginePacket> decode(QStringView text);

  bool operator==(const EnginePacket&) const = default;
};

}  // namespace socketio
