/*
 * Runs one update check and turns its outcome into a single message for the caller. run() first
 * creates a listener on the update service's state signal, then starts the check. If the check is
 * taken, the listener waits alone for the first state that counts as a verdict, or for its
 * deadline; otherwise run() ends it at once with a refusal text. All these paths meet in the
 * listener's finish(), whose done flag lets only the first of them speak.
 */
#include "features/desktop_integration/ManualUpdateCheck.h"

#include "config.h"
#include "services/DistributionConfig.h"
#include "utils/ClockTimer.h"
#include "utils/Logger.h"

#include <QObject>
#include <QPointer>

#include <exception>
#include <memory>

namespace app {
namespace {

const Logger& logger() {
  static const Logger log(QStringLiteral("ManualUpdateCheck"));
  return log;
}

// Listens for the first verdict after the check started; gone once it came
// or the deadline passed.
class VerdictListener : public QObject {
 public:
  // The listener has no parent and frees itself in finish(); the deadline guarantees an end when
  // no verdict comes. The signal does not say which check caused it, so the first verdict
  // published ends the wait.
  explicit VerdictListener(ManualUpdateCheck::Notify notify) : notify_(std::move(notify)) {
    connect(&SoftwareUpdateService::instance(), &SoftwareUpdateService::stateChanged, this,
            [this](SoftwareUpdateState state, const QString& detail) {
              const std::optional<QString> text = ManualUpdateCheck::verdictText(state, detail);
              // Idle and checking give no text, so the listener stays connected and waits for the
              // next state.
              if (!text) return;
              finish(*text, state == SoftwareUpdateState::error);
            });
    deadline_ = Clock::current().singleShot(ManualUpdateCheck::kVerdictDeadline, [this] {
      logger().warning(QStringLiteral("⚠️ The updater gave no verdict in time"));
      finish(QStringLiteral("The update check did not finish. Please try again later."), true);
    });
  }
  // The flag is set before notify_ runs, so a call that comes back in here during the notification
  // returns at once. deleteLater() is needed because this runs inside the object's own signal
  // handler or timer callback.
  void finish(const QString& text, bool isError) {
    if (done_) return;
    done_ = true;
    deadline_.cancel();
    disconnect(&SoftwareUpdateService::instance(), nullptr, this, nullptr);
    if (notify_) notify_(text, isError);
    deleteLater();
  }
  bool isDone() const { return done_; }

 private:
  ManualUpdateCheck::Notify notify_;
  ClockTimer deadline_;
  bool done_ = false;
};

}  // namespace

// For example, updateFound with the detail "2.1" gives "Version 2.1 is available and installs at
// the next start". The detail is used only there and for an error.
std::optional<QString> ManualUpdateCheck::verdictText(SoftwareUpdateState state, const QString& detail) {
  switch (state) {
    case SoftwareUpdateState::upToDate: return QStringLiteral("You're up to date");
    case SoftwareUpdateState::updateFound:
      return QStringLiteral("Version %1 is available and installs at the next start").arg(detail);
    case SoftwareUpdateState::installing: return QStringLiteral("Installing the update");
    case SoftwareUpdateState::error: return QStringLiteral("Update check failed: ") + detail;
    case SoftwareUpdateState::idle:
    case SoftwareUpdateState::checking: return std::nullopt;
  }
  return std::nullopt;
}

// The order matters: NOT_INITIALIZED is a special case of refused and must be tested before the
// general branch. An exception while reading the configuration leaves noFeed true.
QString ManualUpdateCheck::refusalText(const SoftwareUpdateService::CheckResult& result) {
  using Outcome = SoftwareUpdateService::CheckOutcome;
  bool noFeed = true;
  try {
    noFeed = !Config::updateFeedUrl();
  } catch (const std::exception&) {
    // Configuration not read: no feed was given to anyone either.
  }
  // The runner's updater runs only once the app gave it a feed.
  if (result.outcome == Outcome::refused && result.error.startsWith(QLatin1String("NOT_INITIALIZED"))) {
    return noFeed ? QStringLiteral("Updates are turned off: no update feed is set for this build")
                  : QStringLiteral("Updates are turned off: the updater did not start with this build's update feed");
  }
  if (result.outcome == Outcome::refused) return QStringLiteral("Update check failed: ") + result.error;
  if (result.outcome == Outcome::notImplemented) {
    return QStringLiteral("This build has no updater: it does not update itself");
  }
  if (!DistributionConfig::isDirect()) return QStringLiteral("This build updates through the system's package manager");
  return noFeed ? QStringLiteral("Updates are turned off: no update feed is set for this build")
                : QStringLiteral("Updates are turned off: the updater has not started yet");
}

// Both parameters are held by value, so they outlive the suspension. The listener is held through
// a QPointer because it may finish and delete itself while the check is awaited.
QCoro::Task<> ManualUpdateCheck::run(Notify notify, Check check) {
  // Listening starts before the call: a fast runner reports before it answers.
  QPointer<VerdictListener> listener = new VerdictListener(notify);
  SoftwareUpdateService::CheckResult result;
  try {
    auto checking = check ? check() : SoftwareUpdateService::checkForUpdates();
    result = co_await checking;
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("⚠️ Error checking for updates: ") + QString::fromUtf8(e.what()));
    // An exception becomes a refusal, so it reaches the user through refusalText() like any other.
    result = {SoftwareUpdateService::CheckOutcome::refused, QString::fromUtf8(e.what())};
  }
  // The task ends here before the user has been told; the listener lives on to do that.
  if (result.outcome == SoftwareUpdateService::CheckOutcome::taken) co_return;
  if (listener && !listener->isDone()) listener->finish(refusalText(result), true);
}

}  // namespace app
