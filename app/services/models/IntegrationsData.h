#pragma once

#include "services/models/GoogleIntegration.h"
#include "services/models/WebhookIntegration.h"
#include "services/models/ZoomIntegration.h"

#include <QJsonObject>
#include <QList>

namespace app {

// The user's connected services, as carried in the user record.
struct IntegrationsData {
  GoogleIntegration google;
  ZoomIntegration zoom;
  QList<WebhookIntegration> webhooks;

  static IntegrationsData fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  friend bool operator==(const IntegrationsData&, const IntegrationsData&) = default;
};

}  // namespace app
