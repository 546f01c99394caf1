#pragma once

#include "config.h"
#include "engine/BinaryMessenger.h"
#include "engine/MethodChannel.h"
#include "features/desktop_integration/SoftwareUpdateService.h"
#include "services/DistributionService.h"

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QVariant>

namespace updatestest {

inline constexpr const char* kChannel = "io.vantrel.app.software_updater";

// A direct install, as this platform detects it; the configuration is read
// once per test program (its remote copy from a closed loopback port).
inline void ensureDirectInstall() {
  if (app::DistributionService::instance().isDetected()) return;
  qputenv("REMOTE_CONFIG_URL", "http://127.0.0.1:9/remote-config.json");
  qputenv("UPDATE_CHECK_INTERVAL", "four hours");
  qputenv("UPDATE_FEED_URL", "https://updates.example.test/appcast.json");
  QCoro::waitFor(app::Config::initialize(false));
  app::DistributionService::instance().detectAndCacheChannel();
}

// Every state the service publishes, in order, with its detail.
struct StateLog : QObject {
  StateLog() {
    connect(&app::SoftwareUpdateService::instance(), &app::SoftwareUpdateService::stateChanged, this,
            [this](app::SoftwareUpdateState state, const QString& detail) { states.push_back({state, detail}); });
  }
  QList<app::SoftwareUpdateState> only() const {
    QList<app::SoftwareUpdateState> out;
    for (const auto& s : states) out.push_back(s.first);
    return out;
  }
  QList<QPair<app::SoftwareUpdateState, QString>> states;
};

}  // namespace updatestest
