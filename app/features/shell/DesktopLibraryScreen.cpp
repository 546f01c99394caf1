/*
 * Builds the desktop library window's widget from the holders in AppProviders. Holders the window
 * can't do without are checked first and gathered into one LibraryLayoutProviders. Optional ones
 * then add hooks, which are stored closures that create a panel or view only when called. The
 * filled struct is moved into the layout widget, which is handed to FirstLibraryFrame before being
 * returned.
 */
#include "features/shell/DesktopLibraryScreen.h"

#include "engine/AppEntry.h"
#include "features/shell/AppProviders.h"
#include "features/shell/AppServices.h"
#include "features/shell/ScreenServices.h"
#include "features/ask_ai/DesktopAskAIPanel.h"
#include "features/detail/SelectedVideoScreen.h"
#include "features/library/desktop/LibraryLayoutProviders.h"
#include "features/library/desktop/ResponsiveLibraryLayout.h"
#include "features/settings/DesktopSettingsPanel.h"
#include "features/shell/FirstLibraryFrame.h"
#include "features/shell/SettingsHostSetup.h"
#include "features/voice_recorder/RecorderProvider.h"

#include <QtGlobal>

namespace app {

namespace {

// Turns a required pointer into a reference, ending the process through qFatal when it is null.
// With a null p.teams the message reads "The library window needs the team holder, which start-up
// creates".
template <typename T>
T& required(T* holder, const char* name) {
  if (!holder) qFatal("The library window needs %s, which start-up creates", name);
  return *holder;
}

}  // namespace

QWidget* createDesktopLibraryScreen(const AppProviders& p) {
  engine::AppHost& host = required(p.host, "the engine host");
  LibraryProvider& library = required(p.library, "the library holder");
  AppServices& services = required(p.services, "the app's services");
  LibraryLayoutProviders layout{
      .library = library,
      .teams = required(p.teams, "the team holder"),
      .uploads = required(p.uploads, "the upload holder"),
      .settings = required(p.settings, "the settings holder"),
      .screenRecording = required(p.screenRecording, "the screen recording holder"),
      .audioRecording = required(p.audioRecording, "the audio recording holder"),
      .dictation = required(p.dictation, "the dictation holder"),
      .hotkeys = required(p.hotkeys, "the hot key service"),
      .messenger = required(host.messenger, "the channel messenger"),
      .preferences = services.preferences,
      .api = services.api,
  };
  // Without a recorder, followRecorder stays unset. Passing receiver as the connection's context
  // makes Qt drop the connection when that object is destroyed.
  if (RecorderProvider* recorder = p.recorder) {
    layout.followRecorder = [recorder](QObject* receiver, std::function<void()> onChange) {
      QObject::connect(recorder, &RecorderProvider::changed, receiver, std::move(onChange));
    };
  }
  layout.tags = p.tags;
  if (p.askAI) {
    const DesktopAskAIPanel::Services ask{library, *p.askAI, p.teams, p.dictation, services.api, services.urls};
    layout.hooks.askAIPanel = [ask](bool isAskAIMode) -> QWidget* { return new DesktopAskAIPanel(isAskAIMode, ask); };
  }
  const SettingsHostServices settings = makeSettingsHostServices(p);
  // The library is captured by reference, so the holder must outlive this hook; settings is copied
  // because the local ends with this function.
  layout.hooks.settingsPanel = [&library, settings]() -> QWidget* {
    return new DesktopSettingsPanel(librarySettingsHost(library), settings.meetings, settings.pages,
                                    {settings.settings, settings.teams, settings.account});
  };
  if (p.selectedVideo) {
    auto view = SelectedVideoScreen::desktopView(*p.selectedVideo, library, detailScreenSlots(p), services.preferences,
                                                 services.api);
    layout.hooks.recordingView = [view](const LibraryLayoutProviders::RecordingViewArgs& args) {
      return view(args.fileId, args.file, args.initialTimestamp);
    };
  }
  // The move empties layout, so every hook must be set above this line.
  auto* screen = new ResponsiveLibraryLayout(std::move(layout));
  FirstLibraryFrame::watch(*screen);
  return screen;
}

}  // namespace app
