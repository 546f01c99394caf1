#include "features/dictation_hud/HudMain.h"
#include "main.h"

// The symbols the runner resolves in libApp.so.
extern "C" __attribute__((visibility("default"))) int vantrel_app_main(engine::AppHost* host) {
  return app::main(host);
}

// The dictation panel app, for a host that gives it an engine of its own.
extern "C" __attribute__((visibility("default"))) int vantrel_hud_main(engine::AppHost* host) {
  return app::hudMain(host);
}
