#pragma once

#include "services/models/File.h"
#include "services/models/IsoDateTime.h"
#include "services/models/SharedResource.h"

#include <QJsonObject>

namespace app {

// A public share link the user has opened.
struct SharedWithMeBookmark {
  SharedResource resource;
  IsoDateTime createdAt = IsoDateTime::now();  // when the user bookmarked it

  static SharedWithMeBookmark fromJson(const QJsonObject& json);
  // The library record the "shared" folder lists for it; never an import.
  File toFile() const;
  friend bool operator==(const SharedWithMeBookmark&, const SharedWithMeBookmark&) = default;
};

}  // namespace app
