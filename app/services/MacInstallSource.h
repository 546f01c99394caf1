/*
 * Pairs the possible install origins of this app copy with fixed text names; a value outside the
 * enumerators, as a cast could give, also reads "unknown".
 */
#pragma once

#include <QString>

namespace app {

// How this copy of the app was installed.
enum class MacInstallSource { unknown, appStore, direct, notMac };

inline QString macInstallSourceName(MacInstallSource source) {
  switch (source) {
    case MacInstallSource::unknown: return QStringLiteral("unknown");
    case MacInstallSource::appStore: return QStringLiteral("appStore");
    case MacInstallSource::direct: return QStringLiteral("direct");
    case MacInstallSource::notMac: return QStringLiteral("notMac");
  }
  return QStringLiteral("unknown");
}

}  // namespace app
