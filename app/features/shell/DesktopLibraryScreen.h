#pragma once

class QWidget;

namespace app {

struct AppProviders;

// The library window of the desktop layout, built from the start-up's
// registry; the stand-in library screen when a holder it needs is missing.
QWidget* createDesktopLibraryScreen(const AppProviders& providers);

}  // namespace app
