#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace app {

// One suggested question of a recording's chat.
struct Suggestion {
  std::optional<QString> title;
  std::optional<QString> prompt;

  // Any value as its text form; none when the key is absent or null.
  static Suggestion fromJson(const QJsonObject& json);
  friend bool operator==(const Suggestion&, const Suggestion&) = default;
};

}  // namespace app
