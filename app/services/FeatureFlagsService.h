#pragma once

#include "services/models/FeatureFlagKey.h"

#include <QCoroTask>

namespace app {

class FeatureFlagSource;

// Flag reads for code without the view tree (the tray, the onboarding sheet).
// Start-up makes one over the flag state holder and lists it in the registry.
class FeatureFlagsService {
 public:
  // `source` outlives the service; none: only the build's fixed values.
  explicit FeatureFlagsService(FeatureFlagSource* source = nullptr) : source_(source) {}

  // Through the source; else the build's fixed value; else false.
  bool getFeatureSync(FeatureFlagKey key) const;
  QCoro::Task<bool> getFeature(FeatureFlagKey key);

 private:
  FeatureFlagSource* source_;
};

}  // namespace app
