#pragma once

#include "features/rating/RatingController.h"

#include <QUrl>

namespace app {

class UrlLauncher;

// The desktop has no system review request; the store page opens in the browser.
class DesktopRatingController : public RatingController {
 public:
  explicit DesktopRatingController(UrlLauncher& launcher);

  // The store page of an app identifier.
  static QUrl storePageUrl(const QString& appStoreId);

  QCoro::Task<> prepare() override;
  QCoro::Task<bool> isSystemReviewAvailable() override;
  QCoro::Task<> requestSystemReview() override;
  QCoro::Task<> openStorePage(QString appStoreId) override;

 private:
  UrlLauncher& launcher_;
};

}  // namespace app
