#pragma once

#include <QJsonValue>
#include <QString>

namespace app {

// The payload of a "job" update: a processing job of a recording moved on.
struct JobUpdatePayload {
  QString recordingId;
  QString job;  // "transcribe", "summary", ...

  // A JsonReadError when the payload is not an object, a required key is
  // missing or not text, or an optional key has the wrong type.
  static JobUpdatePayload fromJson(const QJsonValue& json);
};

}  // namespace app
