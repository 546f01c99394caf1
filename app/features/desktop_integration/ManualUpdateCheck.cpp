#include "features/desktop_integration/ManualUpdateCheck.h"

#include "utils/ClockTimer.h"
#include "utils/Logger.h"

#include <QObject>
#include <QPointer>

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
  explicit VerdictListener(ManualUpdateCheck::Notify notify) : notify_(std::move(notify)) {
    connect(&SoftwareUpdateService::instance(), &SoftwareUpdateService::stateChanged, this,
            [this](SoftwareUpdateState state, const QString& detail) {
              const std::optional<QString> text = ManualUpdateCheck::verdictText(state, detail);
              if (!text) return;
              finish(*text, state == SoftwareUpdateState::error);
            });
    deadline_ = Clock::current().singleShot(ManualUpdateCheck::kVerdictDeadline, [this] {
      logger().warning(QStringLiteral("⚠️ The updater gave no verdict in time"));
      finish(QStringLiteral("The update check did not finish. Please try again later."), true);
    });
  }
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

QString ManualUpdateCheck::refusalText(const SoftwareUpdateService::CheckResult& result) {
  if (result.outcome == SoftwareUpdateService::CheckOutcome::refused) {
    return QStringLiteral("Update check failed: ") + result.error;
  }
  return QStringLiteral("Checking for updates is not available yet");
}

QCoro::Task<> ManualUpdateCheck::run(Notify notify, Check check) {
  // Listening starts before the call: a fast runner reports before it answers.
  QPointer<VerdictListener> listener = new VerdictListener(notify);
  SoftwareUpdateService::CheckResult result;
  try {
    auto checking = check ? check() : SoftwareUpdateService::checkForUpdates();
    result = co_await checking;
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("⚠️ Error checking for updates: ") + QString::fromUtf8(e.what()));
    result = {SoftwareUpdateService::CheckOutcome::refused, QString::fromUtf8(e.what())};
  }
  if (result.outcome == SoftwareUpdateService::CheckOutcome::taken) co_return;
  if (listener && !listener->isDone()) listener->finish(refusalText(result), true);
}

}  // namespace app
