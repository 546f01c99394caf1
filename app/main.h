#pragma once

#include "engine/AppEntry.h"

namespace app {

// Starts the app library inside the runner's engine view: returns at once
// and runs the start-up sequence on the event loop.
int main(engine::AppHost* host);

}  // namespace app
