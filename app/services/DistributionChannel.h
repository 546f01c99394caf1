#pragma once

#include <QString>

namespace app {

// Where this copy came from; only direct installs run the in-app updater.
enum class DistributionChannel { appStore, direct, unknown };

inline QString distributionChannelName(DistributionChannel channel) {
  switch (channel) {
    case DistributionChannel::appStore: return QStringLiteral("appStore");
    case DistributionChannel::direct: return QStringLiteral("direct");
    case DistributionChannel::unknown: return QStringLiteral("unknown");
  }
  return QStringLiteral("unknown");
}

}  // namespace app
