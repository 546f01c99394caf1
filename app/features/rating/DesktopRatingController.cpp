#include "features/rating/DesktopRatingController.h"

#include "services/UrlLauncher.h"

#include <stdexcept>

namespace app {

DesktopRatingController::DesktopRatingController(UrlLauncher& launcher) : launcher_(launcher) {}

// APP_STORE_PAGE_URL is the listing's address without the id; with either
// missing there is no page to open.
QUrl DesktopRatingController::storePageUrl(const QString& appStoreId) {
  const QString base = qEnvironmentVariable("APP_STORE_PAGE_URL");
  if (base.isEmpty() || appStoreId.isEmpty()) return {};
  return QUrl(base + QString::fromLatin1(QUrl::toPercentEncoding(appStoreId)));
}

// The desktop keeps no review state of its own.
QCoro::Task<> DesktopRatingController::prepare() { co_return; }

QCoro::Task<bool> DesktopRatingController::isSystemReviewAvailable() { co_return false; }

QCoro::Task<> DesktopRatingController::requestSystemReview() {
  throw std::logic_error("no system review request on this desktop");
  co_return;
}

QCoro::Task<> DesktopRatingController::openStorePage(QString appStoreId) {
  const QUrl page = storePageUrl(appStoreId);
  if (!page.isValid()) throw std::runtime_error("no store page is configured");
  if (!launcher_.openUrl(page)) throw std::runtime_error("no browser could open the store page");
  co_return;
}

}  // namespace app
