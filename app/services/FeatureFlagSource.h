#pragma once

#include "services/models/FeatureFlagKey.h"

#include <QCoroTask>

namespace app {

// Where FeatureFlagsService reads the signed-in user's flags; the flag state
// holder answers.
class FeatureFlagSource {
 public:
  virtual ~FeatureFlagSource() = default;

  // Never draws.
  virtual bool getFlag(FeatureFlagKey key) const = 0;
  // Draws and saves when the flag has no value yet.
  virtual QCoro::Task<bool> ensureAssigned(FeatureFlagKey key) = 0;
};

}  // namespace app
