#pragma once

#include <QJsonValue>
#include <QString>

namespace app {

// The payload of a "file" update: a recording of a team finished processing
// or changed its name.
struct FileUpdatePayload {
  QString teamId;
  QString fileId;
  QString name;

  // A JsonReadError when the payload is not an object, a required key is
  // missing or not text, or "parentId" is neither text nor null.
  static FileUpdatePayload fromJson(const QJsonValue& json);
};

}  // namespace app
