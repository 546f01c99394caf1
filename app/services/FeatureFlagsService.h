#pragma once

#include "features/tags/FeatureFlagKey.h"

#include <QCoroTask>
#include <QPointer>

namespace app {

class FeatureFlagsProvider;

// Flag reads for code without the view tree (the tray, the onboarding sheet).
class FeatureFlagsService {
 public:
  static FeatureFlagsService& instance();

  // Set by start-up right after the provider is created.
  void setProvider(FeatureFlagsProvider* provider);

  // Through the provider; else the build's fixed value; else false.
  bool getFeatureSync(FeatureFlagKey key) const;
  QCoro::Task<bool> getFeature(FeatureFlagKey key);

 private:
  QPointer<FeatureFlagsProvider> provider_;
};

}  // namespace app
