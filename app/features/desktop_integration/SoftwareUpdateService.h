#pragma once

#include "engine/BinaryMessenger.h"
#include "engine/MethodCall.h"
#include "engine/MethodResult.h"
#include "features/desktop_integration/SoftwareUpdateState.h"
#include "utils/ClockTimer.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

namespace app {

// The app side of the runner's software updater, for direct installs only:
// configures it, asks it for checks, and publishes each state its reports
// give. It keeps no current state: a state published while nobody listens
// is lost. UI thread only; the runner's calls arrive on it.
class SoftwareUpdateService : public QObject {
  Q_OBJECT

 public:
  // How a check was taken.
  enum class CheckOutcome {
    skipped,         // not a direct install, or initialize() has not run
    taken,           // the runner's updater took it; its report follows
    refused,         // the runner answered an error: `idle` was published
    notImplemented,  // the runner has no handler: the state stays `checking`
  };
  struct CheckResult {
    CheckOutcome outcome = CheckOutcome::skipped;
    QString error;  // refused: "CODE: message"
  };

  static SoftwareUpdateService& instance();

  // On direct installs registers the handler of the runner's calls on the
  // channel and keeps the channel; otherwise logs and registers nothing.
  // Null drops the channel (the messenger goes away).
  static void initialize(const engine::BinaryMessenger::Endpoint* messenger);
  static bool isInitialized();
  // "initialize" {feedURL, checkInterval}; a missing runner handler is
  // silent, a refusal a warning.
  static QCoro::Task<> initializeUpdater(QString feedUrl, int checkIntervalSeconds);
  // A check with the framework's own window, and a silent one: `checking`,
  // then `idle` when the runner refuses.
  static QCoro::Task<CheckResult> checkForUpdates();
  static QCoro::Task<CheckResult> checkForUpdatesInBackground();

  // Start-up on a direct install: initialize(), and with a feed the
  // updater's set-up (not waited for) and a background check after 5 s,
  // whose timer is returned. Nothing else without a feed.
  static constexpr std::chrono::seconds kBackgroundCheckDelay{5};
  [[nodiscard]] static ClockTimer start(const engine::BinaryMessenger::Endpoint* messenger,
                                        const std::optional<QString>& feedUrl, int checkIntervalSeconds);

  // The runner's reports; answers null once handled.
  static void handleNativeCall(const engine::MethodCall& call, const engine::MethodResult& result);

 signals:
  // `detail`: the display version for updateFound, the error for error.
  void stateChanged(app::SoftwareUpdateState state, const QString& detail);

 private:
  SoftwareUpdateService() = default;
  void publish(SoftwareUpdateState state, const QString& detail = {});
  static QCoro::Task<CheckResult> check(bool background);
};

}  // namespace app
