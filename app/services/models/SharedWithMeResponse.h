#pragma once

#include "services/models/File.h"
#include "services/models/SharedWithMeBookmark.h"

#include <QJsonObject>
#include <QList>

namespace app {

// The answer of the shared-with-me route; the empty response holds two empty lists.
struct SharedWithMeResponse {
  QList<File> teamShares;  // shared with the user inside a team
  QList<SharedWithMeBookmark> publicShares;

  // From the answer's "data": either list absent or null reads as empty.
  static SharedWithMeResponse fromJson(const QJsonObject& json);
};

}  // namespace app
