#pragma once

#include "engine/AppEntry.h"

namespace app {

// Starts the app library inside the runner's engine view.
int main(engine::AppHost* host);

}  // namespace app
