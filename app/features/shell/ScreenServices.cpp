#include "features/shell/ScreenServices.h"

#include "engine/AppEntry.h"
#include "features/chat/RecordingChatPage.h"
#include "features/shell/AppProviders.h"
#include "features/shell/AppServices.h"
#include "features/team/TeamProvider.h"
#include "features/voice_recorder/RecordScreen.h"

namespace app {

AuthScreenServices authScreenServices(const AppProviders& providers) {
  AuthScreenServices services;
  services.auth = providers.auth;
  services.appState = providers.appState;
  services.featureFlagsService = providers.featureFlagsService;
  return services;
}

RecordingChatPage* recordingChatPage(const AppProviders& providers, QWidget* parent) {
  ChatInterfaceView::Deps deps;
  deps.selected = providers.selectedVideo;
  deps.settings = providers.settings;
  deps.dictation = providers.dictation;
  deps.library = providers.library;
  TeamProvider* teams = providers.teams;
  deps.teamId = [teams] { return teams ? teams->selectedTeamId() : QString(); };
  ChatInterface::Backends backends;
  backends.streaming = providers.streamingChat;
  backends.api = providers.services ? &providers.services->api : nullptr;
  backends.selectedTeamId = deps.teamId;
  return new RecordingChatPage(std::move(deps), std::move(backends), parent);
}

RecordScreen* recordScreen(const AppProviders& providers, PermissionsService* permissions) {
  RecordScreenLogic::Services services;
  services.messenger = providers.host ? providers.host->messenger : nullptr;
  services.recorder = providers.recorder;
  services.library = providers.library;
  services.teams = providers.teams;
  services.permissions = permissions;
  return RecordScreen::forRoute(std::move(services));
}

}  // namespace app
