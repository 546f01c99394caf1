/*
 * Maps the detected install source to a distribution channel and keeps the result in a
 * process-wide instance. detectAndCacheChannel must run before channel() is read, which until then
 * answers unknown.
 */
#include "services/DistributionService.h"

#include "utils/Logger.h"

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("DistributionService"));
  return instance;
}

}  // namespace

DistributionService& DistributionService::instance() {
  static DistributionService service;
  return service;
}

DistributionChannel DistributionService::channelFor(MacInstallSource source) {
  switch (source) {
    case MacInstallSource::unknown: return DistributionChannel::unknown;
    case MacInstallSource::appStore: return DistributionChannel::appStore;
    case MacInstallSource::direct: return DistributionChannel::direct;
    // Systems other than macOS count as appStore, so DistributionConfig::isDirect() is false
    // there.
    case MacInstallSource::notMac: return DistributionChannel::appStore;
  }
  return DistributionChannel::unknown;
}

void DistributionService::detectAndCacheChannel() {
  // Later calls keep the first result, even when that was unknown.
  if (detected_) return;
  installSource_ = installService_.detectMacInstallSource();
  channel_ = channelFor(installSource_);
  detected_ = true;
  logger().info(QStringLiteral("Distribution channel: %1 (macInstallSource: %2)")
                    .arg(distributionChannelName(channel_), macInstallSourceName(installSource_)));
}

}  // namespace app
