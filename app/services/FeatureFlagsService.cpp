#include "services/FeatureFlagsService.h"

#include "features/tags/FeatureFlagsProvider.h"

namespace app {

FeatureFlagsService& FeatureFlagsService::instance() {
  static FeatureFlagsService service;
  return service;
}

void FeatureFlagsService::setProvider(FeatureFlagsProvider* provider) { provider_ = provider; }

bool FeatureFlagsService::getFeatureSync(FeatureFlagKey key) const {
  if (provider_) return provider_->getFlag(key);
  return key.overrideValue().value_or(false);
}

QCoro::Task<bool> FeatureFlagsService::getFeature(FeatureFlagKey key) {
  if (!provider_) co_return key.overrideValue().value_or(false);
  auto assign = provider_->ensureAssigned(key);
  const bool value = co_await assign;
  co_return value;
}

}  // namespace app
