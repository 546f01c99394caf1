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
  static QCoro::Task<> checkForUpdates();
  static QCoro::Task<> checkForUpdatesInBackground();
  static bool isInitialized();
};

}  // namespace app
