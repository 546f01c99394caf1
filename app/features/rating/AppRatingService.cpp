/*
 * Runs the rating prompt through one controller, which can make the system's review request, or
 * else through the star dialog. The controller in use is shared state: an installed one wins over
 * a desktop one built on first use. init() and showRateDialog() catch failures and log them, while
 * showStarDialog() and openStorePage() let them reach whoever awaits. The count of postponed
 * prompts lives in the preferences passed in.
 */
#include "features/rating/AppRatingService.h"

#include "features/rating/DesktopRatingController.h"
#include "features/rating/RatingDialog.h"
#include "services/Preferences.h"
#include "services/UrlLauncher.h"
#include "utils/Logger.h"

#include <QPointer>
#include <QWidget>

#include <exception>
#include <optional>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("AppRatingService"));
  return instance;
}

// Never a simulator here; the flag only goes into log lines.
constexpr bool kIsSimulator = false;
// Lowest star count that leads to the store page: 4 and 5 do, 3 ends with the dialog.
constexpr int kStoreRatingThreshold = 4;

// Not owned; null means the desktop controller.
RatingController* installed = nullptr;

const QString kLaterCount = QStringLiteral("rating_prompt_later_count");

QString simulatorNote() {
  return QStringLiteral("(isSimulator: ") + (kIsSimulator ? QStringLiteral("true") : QStringLiteral("false")) +
         QStringLiteral(")");
}


}  // namespace

// A setting, not a built-in: the store listing differs per distribution.
QString AppRatingService::appStoreId() { return qEnvironmentVariable("APP_STORE_ID"); }

RatingController& AppRatingService::controller() {
  static DesktopRatingController desktop(UrlLauncher::system());
  return installed ? *installed : desktop;
}

void AppRatingService::setController(RatingController* controller) { installed = controller; }

QCoro::Task<> AppRatingService::init() {
  // Filled by either handler, so both end in the one log line below; success returns before it.
  QString failure;
  try {
    auto prepare = controller().prepare();
    co_await prepare;
    logger().info(QStringLiteral("Rating controller ready ") + simulatorNote());
    co_return;
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  } catch (...) {
    failure = QStringLiteral("unknown error");
  }
  logger().severe(QStringLiteral("Failed to prepare the rating controller"), failure);
}

QCoro::Task<> AppRatingService::showRateDialog(QWidget* context) {
  // The widget can be destroyed during the waits below, so it is tracked and tested again before
  // the dialog needs it.
  const QPointer<QWidget> shownContext(context);
  QString failure;
  try {
    // Fetched once: the whole prompt stays with this controller even if another is installed
    // meanwhile, so it must live until the prompt ends.
    RatingController& rating = controller();
    auto prepare = rating.prepare();
    co_await prepare;
    logger().info(QStringLiteral("Showing rate dialog ") + simulatorNote());

    auto availability = rating.isSystemReviewAvailable();
    const bool systemReview = co_await availability;
    if (systemReview) {
      auto request = rating.requestSystemReview();
      co_await request;
      co_return;
    }
    if (!shownContext) co_return;

    std::optional<int> submitted;
    // The callback writes into this coroutine's frame, which stays alive while the dialog is
    // awaited. Closing without a submit leaves the value empty, and the store step is skipped.
    auto dialog = RatingDialog::show(shownContext.data(), [&submitted](int stars) {
      logger().info(QStringLiteral("Submit pressed with rating: ") + QString::number(stars));
      submitted = stars;
    });
    co_await dialog;
    if (submitted && *submitted >= kStoreRatingThreshold) {
      // Whether the store or the browser opened, or neither, changes nothing here.
      try {
        const QString id = appStoreId();
        auto open = rating.openStorePage(id);
        co_await open;
      } catch (const std::exception& e) {
        // Other exception types pass this handler and are logged as severe by the outer one.
        logger().fine(QStringLiteral("Store page not opened: ") + QString::fromUtf8(e.what()));
      }
    }
    co_return;
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  } catch (...) {
    failure = QStringLiteral("unknown error");
  }
  logger().severe(QStringLiteral("Error showing rate dialog: ") + failure);
}

QCoro::Task<> AppRatingService::showStarDialog(QWidget* context, RatingDialog::ActionBuilder actions,
                                               std::function<void()> onDismissed) {
  const QPointer<QWidget> shownContext(context);
  RatingController& rating = controller();
  auto availability = rating.isSystemReviewAvailable();
  if (co_await availability) {
    auto request = rating.requestSystemReview();
    co_await request;
    co_return;
  }
  if (!shownContext) co_return;
  auto dialog = RatingDialog::showWithActions(shownContext.data(), std::move(actions));
  const QVariant result = co_await dialog;
  // An invalid result means the dialog closed without an answer; a button that closes it with a
  // valid value suppresses the callback.
  if (!result.isValid() && onDismissed) onDismissed();
}

void AppRatingService::recordLater(Preferences& preferences) {
  // A missing entry counts as 0, so the first call stores 1 and the next 2.
  preferences.setInt(kLaterCount, laterCount(preferences) + 1);
}

qint64 AppRatingService::laterCount(const Preferences& preferences) {
  return preferences.getInt(kLaterCount).value_or(0);
}

QCoro::Task<> AppRatingService::openStorePage() {
  auto open = controller().openStorePage(appStoreId());
  co_await open;
}

}  // namespace app
