#include "features/shell/DesktopLibraryScreen.h"

#include "engine/AppEntry.h"
#include "features/shell/AppProviders.h"
#include "features/shell/StandInLibraryScreen.h"
#include "features/ask_ai/DesktopAskAIPanel.h"
#include "features/library/desktop/LibraryLayoutProviders.h"
#include "features/library/desktop/ResponsiveLibraryLayout.h"
#include "features/settings/DesktopSettingsPanel.h"

namespace app {

QWidget* createDesktopLibraryScreen(const AppProviders& p) {
  if (!p.host || !p.host->messenger || !p.library || !p.teams || !p.uploads || !p.settings ||
      !p.screenRecording || !p.audioRecording || !p.dictation || !p.hotkeys) {
    return new StandInLibraryScreen(p);
  }
  LibraryProvider& library = *p.library;
  LibraryLayoutProviders layout{
      .library = library,
      .teams = *p.teams,
      .uploads = *p.uploads,
      .settings = *p.settings,
      .screenRecording = *p.screenRecording,
      .audioRecording = *p.audioRecording,
      .dictation = *p.dictation,
      .hotkeys = *p.hotkeys,
      .messenger = *p.host->messenger,
      .recorder = p.recorder,
  };
  layout.hooks.askAIPanel = [&library](bool fullMode) -> QWidget* { return new DesktopAskAIPanel(fullMode, library); };
  layout.hooks.settingsPanel = [&library]() -> QWidget* { return new DesktopSettingsPanel(library); };
  return new ResponsiveLibraryLayout(std::move(layout));
}

}  // namespace app
