#pragma once

// The app names the shared clock seam app::ClockTimer.
#include "utils/Clock.h"
