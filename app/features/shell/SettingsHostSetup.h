#pragma once

#include "features/settings/SettingsHostServices.h"

namespace app {

struct AppProviders;

// What both settings hosts show their pages from, out of start-up's
// holders: the meeting services when they exist, the meetings list and the
// local backups.
SettingsHostServices makeSettingsHostServices(const AppProviders& providers);

// The account pages' session: AppState's sign-out and reload, and the
// sign-in screen as the only route of the root navigator, every sheet and
// dialog over the window closed first.
AccountSession makeAccountSession(const AppProviders& providers);

}  // namespace app
