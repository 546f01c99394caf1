#pragma once

#include "engine/AppEntry.h"

namespace app {

// The app library's second entry point: loads the configuration, then puts
// DictationHUDApp, with a DictationProvider of its own, into the host's
// engine view. Returns at once (1 without a view or a messenger); the rest
// runs on the event loop. This system's runner never calls it.
int hudMain(engine::AppHost* host);

}  // namespace app
