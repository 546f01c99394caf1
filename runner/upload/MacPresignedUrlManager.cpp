/*
 * Hands out part URLs from a map keyed by part number and goes to the API client when an entry is
 * absent or too near its expiry. getUrl() looks in the map first and otherwise awaits fetchUrl(),
 * which copies the ids, sends the request and stores the answer. Each step locks for itself, so
 * another thread may change the map between the lookup and the store.
 */
#include "runner/upload/MacPresignedUrlManager.h"

#include "runner/support/RunnerLog.h"
#include "runner/upload/MacNativeApiClient.h"

#include "timing/Clock.h"

namespace runner {

MacPresignedUrlManager::MacPresignedUrlManager(MacNativeApiClient& apiClient)
    : apiClient_(apiClient),
      logger_(std::make_unique<UnifiedLogger>(QString::fromLatin1(kRunnerLogSubsystem),
                                              QStringLiteral("MacPresignedUrlManager"))) {}

MacPresignedUrlManager::~MacPresignedUrlManager() = default;

void MacPresignedUrlManager::configure(const QString& teamId, const QString& folderId, const QString& fileId,
                                       const QString& uploadId, const QString& contentType) {
  {
    std::lock_guard lock(mutex_);
    ids_ = Ids{teamId, folderId, fileId, uploadId, contentType};
  }
  // Called after the block above has ended: clearCache() locks the same non-recursive mutex.
  clearCache();
  logger_->info(QStringLiteral("MacPresignedUrlManager configured for file: %1").arg(fileId));
}

QCoro::Task<MacPresignedUrlManager::Result> MacPresignedUrlManager::getUrl(qint64 partNumber) {
  const std::optional<MacCachedPresignedUrl> cached = cachedUrl(partNumber);
  const QDateTime now = timing::Clock::current().now();
  // A URL stored at 12:00:00 expires at 13:00:00 and is reused until just before 12:55:00; from
  // then on a fresh one is fetched.
  if (cached && now.addSecs(kSafetyMarginSeconds) < cached->expiresAt) {
    logger_->debug(QStringLiteral("Using cached URL for part %1").arg(partNumber));
    co_return cached->url;
  }
  logger_->debug(QStringLiteral("Fetching fresh URL for part %1").arg(partNumber));
  auto fetchUrlCall = fetchUrl(partNumber);
  co_return co_await fetchUrlCall;
}

void MacPresignedUrlManager::invalidateUrl(qint64 partNumber) {
  {
    std::lock_guard lock(mutex_);
    cachedUrls_.remove(partNumber);
  }
  logger_->debug(QStringLiteral("Invalidated cached URL for part %1").arg(partNumber));
}

QCoro::Task<MacPresignedUrlManager::Result> MacPresignedUrlManager::fetchUrl(qint64 partNumber) {
  // Copied out so that no lock spans the co_await, after which the coroutine may resume on another
  // thread, while a std::mutex must be unlocked by the thread that locked it.
  std::optional<Ids> ids;
  {
    std::lock_guard lock(mutex_);
    ids = ids_;
  }
  if (!ids) co_return MacPresignedUrlError::notConfigured();
  MacNativeApiResult<QString> answer = co_await apiClient_.getPresignedUrl(ids->teamId, ids->folderId, ids->fileId,
                                                                           ids->uploadId, partNumber, ids->contentType);
  if (auto* error = std::get_if<MacNativeApiError>(&answer)) co_return *error;
  const QString url = std::get<QString>(answer);
  const QDateTime now = timing::Clock::current().now();
  {
    std::lock_guard lock(mutex_);
    // Two misses of one part both fetch; the later answer stays.
    cachedUrls_.insert(partNumber, MacCachedPresignedUrl{url, partNumber, now, now.addSecs(kUrlValiditySeconds)});
  }
  co_return url;
}

// Returns a copy, as an iterator into the hash could be invalidated once the lock is released.
// Expiry is left to getUrl().
std::optional<MacCachedPresignedUrl> MacPresignedUrlManager::cachedUrl(qint64 partNumber) const {
  std::lock_guard lock(mutex_);
  const auto it = cachedUrls_.constFind(partNumber);
  if (it == cachedUrls_.cend()) return std::nullopt;
  return *it;
}

void MacPresignedUrlManager::clearCache() {
  {
    std::lock_guard lock(mutex_);
    cachedUrls_.clear();
  }
  logger_->debug(QStringLiteral("URL cache cleared"));
}

}  // namespace runner
