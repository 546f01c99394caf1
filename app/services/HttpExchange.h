#pragma once

// The exchange is shared with the runner; the app knows it by this name.
#include "protocols/http/HttpExchange.h"

namespace app {
using net::HttpExchange;
}  // namespace app
