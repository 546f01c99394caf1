#pragma once

#include <QJsonValue>
#include <QString>

namespace app {

// The payload of an "import" update: a link import of a team advanced.
struct ImportPayload {
  QString fileId;
  QString teamId;
  QString name;
  QString status;  // as sent; compared lower-cased

  // A JsonReadError when the payload is not an object, a required key is
  // missing or not text, or an optional key is neither text nor null.
  static ImportPayload fromJson(const QJsonValue& json);
};

}  // namespace app
