#pragma once

#include "features/auth/screens/AuthScreenServices.h"
#include "features/detail/DetailScreenSlots.h"

class QWidget;

namespace app {

struct AppProviders;
struct AppServices;
class PermissionsService;
class RecordScreen;
class RecordingChatPage;

// The screens outside the shell take only the holders they read; these fill
// them from the start-up's registry, so the registry stays inside the shell.
AuthScreenServices authScreenServices(const AppProviders& providers);
// The recording chat over the app's holders: the selected recording,
// settings, dictation, library, team.
RecordingChatPage* recordingChatPage(const AppProviders& providers, QWidget* parent);
// Start-up's clients; a build of the providers without them is a fault.
AppServices& requiredServices(const AppProviders& providers);

// The recording detail screen's pieces over the app's holders: the player and
// pages, the recording chat, the share sheet on the open recording, and the
// free-prompt box.
DetailScreenSlots detailScreenSlots(const AppProviders& providers);
// The free-prompt box of a recording's header: it runs in the holder it is
// given (the open recording's when none) and reads and saves the output
// language through the settings holder.
DocumentGenerationInputSlot::Factory documentGenerationInput(const AppProviders& providers);
// The "/record" screen; without `permissions` the permission dialog's
// "Settings" only closes it.
RecordScreen* recordScreen(const AppProviders& providers, PermissionsService* permissions = nullptr);

}  // namespace app
