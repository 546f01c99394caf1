#pragma once

#include "engine/BinaryMessenger.h"

#include <QStringList>

namespace engine {

class EngineView;
class LinkDispatcher;

// What the runner hands the app library's entry point.
struct AppHost {
  const BinaryMessenger::Endpoint* messenger = nullptr;  // the app's side
  EngineView* view = nullptr;                            // takes the app's root widget
  QStringList arguments;                                 // the process's command line
  LinkDispatcher* links = nullptr;                       // opened links, initial and later
};

// The app library exports `extern "C" int vantrel_app_main(engine::AppHost*)`.
// It runs on the main thread, before the event loop delivers any channel
// message, and returns 0 when the app started.
using AppMainFunction = int (*)(AppHost*);
inline constexpr const char* kAppEntrySymbol = "vantrel_app_main";
// The second entry point, `extern "C" int vantrel_hud_main(engine::AppHost*)`:
// the small dictation panel app, for a host that runs it in an engine and a
// window of its own. This system's runner never starts it.
inline constexpr const char* kHudEntrySymbol = "vantrel_hud_main";

}  // namespace engine
