#pragma once

// The app names the shared clock seam app::VirtualClock.
#include "timing/VirtualClock.h"
#include "utils/Clock.h"

namespace app {
using timing::VirtualClock;
}  // namespace app
