#pragma once

#include <QDateTime>
#include <QString>

namespace runner {

// One part's presigned URL as the cache keeps it. The service names no
// expiry: expiresAt is the cache's own assumption (fetchedAt + 3600 s).
struct MacCachedPresignedUrl {
  QString url;
  qint64 partNumber = 0;
  QDateTime fetchedAt;
  QDateTime expiresAt;
};

}  // namespace runner
