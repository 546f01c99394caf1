/*
 * Formats an UpdateInfo as a single line for the log; updateUrl is left out, so its absence does
 * not show there.
 */
#include "features/desktop_integration/UpdateInfo.h"

namespace app {

QString UpdateInfo::toString() const {
  const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
  return QStringLiteral("UpdateInfo(current: %1, latest: %2, available: %3, belowMinimum: %4)")
      .arg(currentVersion, latestVersion, flag(available), flag(belowMinimum));
}

}  // namespace app
