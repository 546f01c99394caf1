#include "main.h"

// The one symbol the runner resolves in libApp.so.
extern "C" __attribute__((visibility("default"))) int vantrel_app_main(engine::AppHost* host) {
  return app::main(host);
}
