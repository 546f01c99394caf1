#pragma once

#include "features/rating/RatingDialog.h"

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <functional>

class QWidget;

namespace app {

class Preferences;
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

  // The star dialog with the caller's buttons (see RatingDialog::showWithActions);
  // `onDismissed` runs when it closes without one of them. Where the system's
  // own review request exists it is made instead, and neither takes part.
  // Raises when the controller fails.
  static QCoro::Task<> showStarDialog(QWidget* context, RatingDialog::ActionBuilder actions,
                                      std::function<void()> onDismissed);
  // Counts a "not now" answer in `preferences`.
  static void recordLater(Preferences& preferences);
  static qint64 laterCount(const Preferences& preferences);
  // The store page; raises when it cannot be opened.
  static QCoro::Task<> openStorePage();
};

}  // namespace app
