#pragma once

#include "features/desktop_integration/UpdateInfo.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

namespace app {

// Compares the running version with the one the remote configuration's
// "updateNotification" entry announces for this kind of install. Stateless;
// UI thread.
class UpdateCheckerService {
 public:
  // What a check reads; the defaults are the app's own.
  struct Sources {
    // Waits for a load of the remote configuration that is running.
    std::function<QCoro::Task<>()> awaitRemoteConfig;
    std::function<bool()> remoteConfigInitialized;
    // Throws std::invalid_argument for an entry that is not a map.
    std::function<std::optional<QJsonObject>()> updateNotification;
    std::function<bool()> isDirect;
    std::function<QString()> currentVersion;
  };

  static UpdateCheckerService& instance();
  UpdateCheckerService();
  explicit UpdateCheckerService(Sources sources);

  // An UpdateInfo when a newer version is published; none otherwise. Never raises.
  QCoro::Task<std::optional<UpdateInfo>> checkForUpdate() const;
  // The same on what the sources hold now, without waiting for a load.
  std::optional<UpdateInfo> checkNow() const;

  // True when `a` is lower than `b`: the first three dot-separated parts,
  // each read by its leading digits ("3-beta" is 3), missing ones 0.
  static bool isVersionLower(const QString& a, const QString& b);
  // "macOSDirect" on a direct install, "macOS" otherwise.
  static QString resolvePlatformKey(bool direct);

 private:
  std::optional<UpdateInfo> evaluate() const;

  Sources sources_;
};

}  // namespace app
