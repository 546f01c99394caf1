#pragma once

#include "services/DistributionService.h"

namespace app {

// The read-only views of the distribution channel that the rest of the app uses.
class DistributionConfig {
 public:
  static bool isDirect() { return DistributionService::instance().channel() == DistributionChannel::direct; }
  // "appStore", "direct" or "unknown"; the error reporter's tag.
  static QString analyticsTag() { return distributionChannelName(DistributionService::instance().channel()); }
};

}  // namespace app
