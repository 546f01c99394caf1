#pragma once

#include "services/models/TeamInfo.h"

#include <QJsonObject>

namespace app {

// One team as the service sends it; the same fields as TeamInfo.
struct TeamFromAPI : TeamInfo {
  static TeamFromAPI fromJson(const QJsonObject& json) { return TeamFromAPI{TeamInfo::fromJson(json)}; }
  TeamInfo toTeamInfo() const { return static_cast<const TeamInfo&>(*this); }
};

}  // namespace app
