#pragma once

// The app names the shared clock seam app::SystemClock.
#include "timing/SystemClock.h"
#include "utils/Clock.h"

namespace app {
using timing::SystemClock;
}  // namespace app
