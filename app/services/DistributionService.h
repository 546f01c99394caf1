#pragma once

#include "services/AppInstallService.h"
#include "services/DistributionChannel.h"

namespace app {

// The distribution channel, found once at start-up and kept.
class DistributionService {
 public:
  static DistributionService& instance();
  DistributionService() = default;

  // A second call changes nothing.
  void detectAndCacheChannel();

  DistributionChannel channel() const { return channel_; }
  MacInstallSource installSource() const { return installSource_; }
  bool isDetected() const { return detected_; }

  static DistributionChannel channelFor(MacInstallSource source);

 private:
  AppInstallService installService_;
  DistributionChannel channel_ = DistributionChannel::unknown;
  MacInstallSource installSource_ = MacInstallSource::unknown;
  bool detected_ = false;
};

}  // namespace app
