#pragma once

#include <QJsonObject>
#include <QString>

namespace app {

// One upload kept on the device until sign-in: the local copy and the name
// it is uploaded under.
struct CachedUpload {
  QString filePath;
  QString fileName;

  // One entry of the "cached_uploads" preference; a missing required key, a
  // key of the wrong type or a "dateAdded" that is not a date raises JsonReadError.
  static CachedUpload fromMap(const QJsonObject& json);
};

}  // namespace app
