/*
 * Turns start-up's registry of holders into the smaller bundles, factories and widgets that the
 * auth, detail, chat and record screens take. Some pointers are copied straight into a bundle,
 * others are captured in functions that run later, when a screen asks for its chat, prompt box,
 * share sheet or language. The detail slots build on the chat and prompt functions here. They also
 * insist on the services, while the auth, chat and record functions accept a registry without them
 * and leave the matching fields unset.
 */
#include "features/shell/ScreenServices.h"

#include "engine/AppEntry.h"
#include "features/chat/RecordingChatPage.h"
#include "features/consent/AiConsentDialog.h"
#include "features/languages/OutputLanguageUtils.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/settings/SettingsProvider.h"
#include "features/sharing/ShareBottomSheet.h"
#include "features/templates/DocumentGenerationInput.h"
#include "features/shell/AppProviders.h"
#include "features/shell/AppServices.h"
#include "features/team/TeamProvider.h"
#include "features/voice_recorder/RecordScreen.h"

#include <QPointer>
#include <QtGlobal>

namespace app {

AppServices& requiredServices(const AppProviders& providers) {
  // qFatal ends the program, so the dereference below never meets a null pointer.
  if (!providers.services) qFatal("The screens need the app's services, which start-up creates");
  return *providers.services;
}

AuthScreenServices authScreenServices(const AppProviders& providers) {
  AuthScreenServices services;
  services.auth = providers.auth;
  services.appState = providers.appState;
  services.featureFlagsService = providers.featureFlagsService;
  services.preferences = providers.services ? &providers.services->preferences : nullptr;
  return services;
}

RecordingChatPage* recordingChatPage(const AppProviders& providers, QWidget* parent) {
  ChatInterfaceView::Deps deps;
  deps.selected = providers.selectedVideo;
  deps.settings = providers.settings;
  deps.dictation = providers.dictation;
  deps.library = providers.library;
  TeamProvider* teams = providers.teams;
  // Asks the team holder at each call, so a team switch after the page is built is seen; without a
  // holder the id is a null string. `backends` gets a copy of this function, which has to be taken
  // before `deps` is moved from.
  deps.teamId = [teams] { return teams ? teams->selectedTeamId() : QString(); };
  ChatInterface::Backends backends;
  backends.streaming = providers.streamingChat;
  backends.api = providers.services ? &providers.services->api : nullptr;
  backends.selectedTeamId = deps.teamId;
  return new RecordingChatPage(std::move(deps), std::move(backends), parent);
}

DetailScreenSlots detailScreenSlots(const AppProviders& providers) {
  AppServices& app = requiredServices(providers);
  DetailScreenSlots parts = DetailScreenSlots::withPlayerAndPages({app.api, app.urls, app.sharer});
  // Holds the registry by value, because the factory runs after this function has returned and the
  // `providers` reference may be gone by then.
  parts.chat = [providers](QWidget* parent) -> DetailChat* { return recordingChatPage(providers, parent); };
  // The QPointer turns a share request into a no-op once the selected-video holder is destroyed.
  // `api` and `urls` are plain addresses inside the services, which must outlive the slots.
  parts.shareSheet = [video = QPointer<SelectedVideoProvider>(providers.selectedVideo), api = &app.api,
                      urls = &app.urls](QWidget* context, const QString& fileId) {
    if (video) ShareBottomSheet::open(context, fileId, *video, {.api = *api, .launcher = *urls});
  };
  parts.promptInput = documentGenerationInput(providers);
  parts.templateRuns = providers.templateRuns;
  return parts;
}

DocumentGenerationInputSlot::Factory documentGenerationInput(const AppProviders& providers) {
  SelectedVideoProvider* selectedVideo = providers.selectedVideo;
  SettingsProvider* settings = providers.settings;
  TemplateProcessor* templateRuns = providers.templateRuns;
  return [selectedVideo, settings, templateRuns](const DocumentGenerationInputSlot::Args& args,
                                                 QWidget* parent) -> QWidget* {
    DocumentGenerationInput::Services services;
    services.provider = args.provider ? args.provider : selectedVideo;
    services.templateRuns = templateRuns;
    services.loadOutputLanguage = [settings] {
      return OutputLanguageUtils::getOutputLanguageWithFallback([settings] { return settings->fetchOutputLanguage(); },
                                                                settings->preferences());
    };
    // `holder` and `code` live in the coroutine's frame and so last across the wait, unlike the
    // lambda's capture. A holder destroyed meanwhile, or one whose status is failed, gives false.
    services.saveOutputLanguage = [settings](QString code) -> QCoro::Task<bool> {
      QPointer<SettingsProvider> holder(settings);
      auto saving = holder->updateOutputLanguage(code);
      co_await saving;
      co_return holder && holder->status() != SettingsStatus::failed;
    };
    return new DocumentGenerationInput(args, std::move(services), parent);
  };
}

RecordScreen* recordScreen(const AppProviders& providers, PermissionsService* permissions) {
  RecordScreenLogic::Services services;
  services.messenger = providers.host ? providers.host->messenger : nullptr;
  services.recorder = providers.recorder;
  services.library = providers.library;
  services.teams = providers.teams;
  services.permissions = permissions;
  services.audio.localRecordings = providers.localRecordings;
  // Without the services, `audio.api` and `askConsent` keep their defaults.
  if (AppServices* app = providers.services) {
    services.audio.api = &app->api;
    services.askConsent = [consent = AiConsentDialog::Services{app->preferences, app->urls}](QWidget* context) {
      return AiConsentDialog::showConsentIfNeeded(context, consent);
    };
  }
  return new RecordScreen(std::move(services));
}

}  // namespace app
