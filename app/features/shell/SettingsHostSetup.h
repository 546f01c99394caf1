#pragma once

#include "features/settings/SettingsHostServices.h"

namespace app {

struct AppProviders;

// What both settings hosts show their pages from, out of start-up's
// holders: the meeting services when they exist, the meetings list and the
// local backups.
SettingsHostServices makeSettingsHostServices(const AppProviders& providers);

}  // namespace app
