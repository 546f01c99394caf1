#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

namespace app {

class RatingController;

// Asks the user to rate the app: the system's own review request where
// there is one, else the app's star dialog; four or five stars open the
// app's store page. Never raises.
class AppRatingService {
 public:
  // The app's identifier in the store.
  static QString appStoreId();

  // The controller in use: the desktop one unless a test set another
  // (nullptr restores it). The caller keeps it alive while set.
  static RatingController& controller();
  static void setController(RatingController* controller);

  // Deferred start-up step: prepares the controller.
  static QCoro::Task<> init();
  // Shows the prompt over `context`.
  static QCoro::Task<> showRateDialog(QWidget* context);
};

}  // namespace app
