#pragma once

#include <QJsonObject>
#include <QString>

namespace app {

// What the app asks of a product-analytics client; tests put in one of their own.
class AnalyticsClient {
 public:
  virtual ~AnalyticsClient() = default;
  virtual void capture(const QString& event, const QJsonObject& properties) = 0;
  virtual void screen(const QString& name) = 0;
  // `setOnce` holds properties that keep their first value on the service.
  virtual void identify(const QString& distinctId, const QJsonObject& set, const QJsonObject& setOnce) = 0;
  // Forgets the identified user; later events are anonymous again.
  virtual void reset() = 0;
};

}  // namespace app
