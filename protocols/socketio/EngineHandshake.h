#pragma once

#include <QString>
#include <QStringView>

#include <chrono>
#include <optional>

namespace socketio {

// What the Engine.IO open packet tells the client.
struct EngineHandshake {
  QString sid;
  std::chrono::milliseconds pingInterval{0};
  std::chrono::milliseconds pingTimeout{0};

  // The open packet's JSON; nullopt unless it is an object with a text sid
  // and positive whole ping times (up to 2^31 - 1 ms).
  static std::optional<EngineHandshake> parse(QStringView json);
};

}  // namespace socketio
