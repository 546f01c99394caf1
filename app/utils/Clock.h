#pragma once

// The app names the shared clock seam app::Clock.
#include "timing/Clock.h"

namespace app {
using timing::Clock;
using timing::ClockTimer;
}  // namespace app
