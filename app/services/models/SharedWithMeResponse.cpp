/*
 * Reads the two lists of the answer: team shares directly as files, public shares as bookmarks,
 * which SharedWithMeBookmark::toFile can turn into files.
 */
#include "services/models/SharedWithMeResponse.h"

#include "services/models/JsonReader.h"

namespace app {

SharedWithMeResponse SharedWithMeResponse::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  return SharedWithMeResponse{r.records<File>(QStringLiteral("teamShares")),
                              r.records<SharedWithMeBookmark>(QStringLiteral("publicShares"))};
}

}  // namespace app
