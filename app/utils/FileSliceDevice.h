#pragma once

// Shared with the runner's part uploads; the app knows it by this name.
#include "protocols/http/FileSliceDevice.h"

namespace app {
using net::FileSliceDevice;
}  // namespace app
