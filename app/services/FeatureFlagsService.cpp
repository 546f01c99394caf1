/*
 * Both reads choose by the source pointer alone: with a source its answer is final, even when it
 * is false, and the key's override is not consulted here. Only getFeature can make the source draw
 * and save a value.
 */
#include "services/FeatureFlagsService.h"

#include "services/FeatureFlagSource.h"

namespace app {

bool FeatureFlagsService::getFeatureSync(FeatureFlagKey key) const {
  if (source_) return source_->getFlag(key);
  return key.overrideValue().value_or(false);
}

QCoro::Task<bool> FeatureFlagsService::getFeature(FeatureFlagKey key) {
  if (!source_) co_return key.overrideValue().value_or(false);
  auto assign = source_->ensureAssigned(key);
  const bool value = co_await assign;
  co_return value;
}

}  // namespace app
