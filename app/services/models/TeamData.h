#pragma once

#include "services/models/TeamFromAPI.h"

#include <QJsonObject>
#include <QList>

#include <optional>

namespace app {

// The "team" object of the initial data.
struct TeamData {
  std::optional<TeamFromAPI> selectedTeam;
  QList<TeamFromAPI> teams;

  static TeamData fromJson(const QJsonObject& json);
  friend bool operator==(const TeamData&, const TeamData&) = default;
};

}  // namespace app
