#pragma once

#include <QDateTime>
#include <QString>

namespace runner {

// A part that the object store has confirmed.
struct MacUploadedPart {
  qint64 partNumber = 0;
  QString etag;
  qint64 size = 0;
  QDateTime uploadedAt;

  bool operator==(const MacUploadedPart&) const = default;
};

}  // namespace runner
