#pragma once

#include "features/settings/DesktopSettingsPanel.h"
#include "features/settings/SettingsHostServices.h"

namespace app {

struct AppProviders;
class LibraryProvider;

// What both settings hosts show their pages from, out of start-up's
// holders: the meeting services when they exist, the meetings list and the
// local backups.
SettingsHostServices makeSettingsHostServices(const AppProviders& providers);

// The library's part of a team switch for the teams page: no folder
// selected, the team's folders, then its Recents.
SettingsHostServices::ShowTeam libraryTeamSwitch(LibraryProvider& library);

// The library's content panel as the desktop settings panel's host: the
// close hides the settings, the route follows the library's view state.
DesktopSettingsHost librarySettingsHost(LibraryProvider& library);

// The account pages' session: AppState's sign-out and reload, and the
// sign-in screen as the only route of the root navigator, every sheet and
// dialog over the window closed first.
AccountSession makeAccountSession(const AppProviders& providers);

}  // namespace app
