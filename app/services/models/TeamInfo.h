#pragma once

#include "services/models/IsoDateTime.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace app {

// One team as the app keeps it. teamId, not id, is what team-scoped
// requests and team comparisons use.
struct TeamInfo {
  QString id;
  QString teamId;
  QString name;
  QString ownerId;
  QString email;
  QJsonArray teamSpaceMembers;  // kept as received
  IsoDateTime createdAt = IsoDateTime::now();  // local
  QJsonObject fileOptions;  // the team's file settings, e.g. "customVocabulary"
  QJsonObject tags;
  QJsonArray spaceMembers;  // kept as received
  IsoDateTime updatedAt = IsoDateTime::now();  // local

  static TeamInfo fromJson(const QJsonObject& json);
  friend bool operator==(const TeamInfo&, const TeamInfo&) = default;
};

}  // namespace app
