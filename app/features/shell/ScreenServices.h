#pragma once

#include "features/auth/screens/AuthScreenServices.h"

class QWidget;

namespace app {

struct AppProviders;
class PermissionsService;
class RecordScreen;
class RecordingChatPage;

// The screens outside the shell take only the holders they read; these fill
// them from the start-up's registry, so the registry stays inside the shell.
AuthScreenServices authScreenServices(const AppProviders& providers);
// The recording chat over the app's holders: the selected recording,
// settings, dictation, library, team.
RecordingChatPage* recordingChatPage(const AppProviders& providers, QWidget* parent);
// The "/record" screen; without `permissions` the screen keeps its own for
// the dialog's "Settings".
RecordScreen* recordScreen(const AppProviders& providers, PermissionsService* permissions = nullptr);

}  // namespace app
