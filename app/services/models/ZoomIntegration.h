#pragma once

#include "services/models/IsoDateTime.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace app {

// The user's Zoom connection. The tokens are account data the app only
// carries: never log them.
struct ZoomIntegration {
  QString accessToken;
  QString refreshToken;
  std::optional<IsoDateTime> expiresAt;
  QString zoomUserId;

  static ZoomIntegration fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  friend bool operator==(const ZoomIntegration&, const ZoomIntegration&) = default;
};

}  // namespace app
