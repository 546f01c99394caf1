#pragma once

#include <QCoroTask>
#include <QString>

namespace app {

// The platform's review request and store page. Raises on failure.
class RatingController {
 public:
  virtual ~RatingController() = default;

  // Loads the controller's stored state.
  virtual QCoro::Task<> prepare() = 0;
  // Whether the system's own review request exists here.
  virtual QCoro::Task<bool> isSystemReviewAvailable() = 0;
  // The system decides whether and how it is shown.
  virtual QCoro::Task<> requestSystemReview() = 0;
  // The app's page in the store, by the app's store identifier.
  virtual QCoro::Task<> openStorePage(QString appStoreId) = 0;
};

}  // namespace app
