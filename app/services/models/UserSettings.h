#pragma once

#include "services/models/IntegrationsData.h"
#include "services/models/TeamRole.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace app {

// The signed-in user.
struct UserSettings {
  QString id;
  QString name;     // from "profile"
  QString email;
  QString picture;  // from "profile"
  TeamRole role = TeamRole::GUEST;
  std::optional<QString> deleteRequestedAt;
  QString createdAt;  // kept as received
  QMap<QString, QString> tags;
  IntegrationsData integrations;

  static UserSettings fromJson(const QJsonObject& json);
  // Name and picture go both flat and under "profile", so that a map edited
  // by callers and read back keeps them.
  QJsonObject toJson() const;
  friend bool operator==(const UserSettings&, const UserSettings&) = default;
};

}  // namespace app
