#pragma once

#include "runner/upload/MacCachedPresignedUrl.h"
#include "runner/upload/MacNativeApiError.h"
#include "runner/upload/MacPresignedUrlError.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace runner {

class MacNativeApiClient;
class UnifiedLogger;

// The presigned part URLs of one upload session: fetched through the API
// client and reused while more than 300 s of their assumed hour are left.
// One per session, owned by the session's context in the upload manager.
// Threads: any. configure() comes before the first getUrl(); getUrl() and
// invalidateUrl() may run at once on several threads. The cache is a small
// map under a mutex that is never held across a request, so an
// invalidateUrl() that returned is always seen by the next getUrl().
class MacPresignedUrlManager {
 public:
  static constexpr qint64 kUrlValiditySeconds = 3600;
  static constexpr qint64 kSafetyMarginSeconds = 300;

  using Result = std::variant<QString, MacPresignedUrlError, MacNativeApiError>;

  explicit MacPresignedUrlManager(MacNativeApiClient& apiClient);
  ~MacPresignedUrlManager();

  // Sets the session's ids and empties the cache.
  void configure(const QString& teamId, const QString& folderId, const QString& fileId, const QString& uploadId,
                 const QString& contentType);
  // The part's URL from the cache, or freshly fetched (and then cached).
  // Fails with notConfigured before configure(), else with the API
  // client's error, leaving the cache as it was.
  QCoro::Task<Result> getUrl(qint64 partNumber);
  // Drops the part's URL, so the next getUrl() fetches a fresh one.
  void invalidateUrl(qint64 partNumber);

 private:
  struct Ids {
    QString teamId, folderId, fileId, uploadId, contentType;
  };

  QCoro::Task<Result> fetchUrl(qint64 partNumber);
  std::optional<MacCachedPresignedUrl> cachedUrl(qint64 partNumber) const;
  void clearCache();

  MacNativeApiClient& apiClient_;
  std::unique_ptr<UnifiedLogger> logger_;
  mutable std::mutex mutex_;  // guards the two below
  std::optional<Ids> ids_;
  QHash<qint64, MacCachedPresignedUrl> cachedUrls_;
};

}  // namespace runner
