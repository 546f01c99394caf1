#pragma once

class QWidget;

namespace app {

struct AppProviders;

// The library window of the desktop layout, built from the start-up's
// registry for the home switch and the "/record" routes. Every holder it
// reads exists from start-up on; a missing one is a wiring fault and stops
// the process.
QWidget* createDesktopLibraryScreen(const AppProviders& providers);

}  // namespace app
