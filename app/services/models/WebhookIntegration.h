/*
 * Holds a name and URL pair with JSON conversion both ways and memberwise equality.
 */
#pragma once

#include <QJsonObject>
#include <QString>

namespace app {

struct WebhookIntegration {
  QString name;
  QString url;

  static WebhookIntegration fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  friend bool operator==(const WebhookIntegration&, const WebhookIntegration&) = default;
};

}  // namespace app
