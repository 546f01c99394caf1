#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace app {

// The user's Google Meet connection. The tokens are account data the app
// only carries: never log them.
struct GoogleMeet {
  std::optional<QString> token;
  std::optional<QString> refreshToken;
  std::optional<QString> channelId;
  std::optional<QString> expirationTime;
  std::optional<QString> fileId;

  static GoogleMeet fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  friend bool operator==(const GoogleMeet&, const GoogleMeet&) = default;
};

}  // namespace app
