#pragma once

#include <QDateTime>
#include <QString>

namespace runner {

// A part whose last upload attempt failed; retryCount counts the failures
// since it last left the failed list (a wait for the link or the token is
// not one).
struct MacFailedPart {
  qint64 partNumber = 0;
  QString lastError;
  qint64 retryCount = 0;
  QDateTime lastAttemptAt;

  bool operator==(const MacFailedPart&) const = default;
};

}  // namespace runner
