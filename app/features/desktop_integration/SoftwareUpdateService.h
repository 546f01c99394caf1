#pragma once

#include "engine/BinaryMessenger.h"

#include <QCoroTask>
#include <QString>

namespace app {

// The app side of the runner's software updater, for direct installs only.
class SoftwareUpdateService {
 public:
  // On direct installs remembers the runner's updater channel; otherwise logs and does nothing.
  static void initialize(const engine::BinaryMessenger::Endpoint* messenger);
  // "initialize" {feedURL, checkInterval}; a missing runner handler is ignored.
  static QCoro::Task<> initializeUpdater(QString feedUrl, int checkIntervalSeconds);
  // True when the runner's updater took the check; false without one or when it refused.
  static QCoro::Task<bool> checkForUpdates();
  static QCoro::Task<> checkForUpdatesInBackground();
  static bool isInitialized();
};

}  // namespace app
