#pragma once

#include "services/models/Folder.h"
#include "services/models/TeamData.h"
#include "services/models/UserSettings.h"

#include <QJsonObject>
#include <QList>

namespace app {

// The "data" object of GET "/init": the signed-in user, the teams and the
// selected team's folder tree.
struct InitialDataResponse {
  QJsonObject raw;  // the object as received; what the start-up cache stores
  UserSettings user;
  TeamData team;
  QList<Folder> folders;

  // Also checks "settings" and "integrations" without keeping them: an answer
  // without a complete "settings" object fails.
  static InitialDataResponse fromJson(const QJsonObject& json);
  QJsonObject toJson() const { return raw; }
};

}  // namespace app
