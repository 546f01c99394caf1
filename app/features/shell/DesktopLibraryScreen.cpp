#include "features/shell/DesktopLibraryScreen.h"

#include "engine/AppEntry.h"
#include "features/shell/AppProviders.h"
#include "features/ask_ai/DesktopAskAIPanel.h"
#include "features/detail/SelectedVideoScreen.h"
#include "features/library/desktop/LibraryLayoutProviders.h"
#include "features/library/desktop/ResponsiveLibraryLayout.h"
#include "features/settings/DesktopSettingsPanel.h"
#include "features/meetings/MyMeetingsScreen.h"
#include "features/storage/StorageScreen.h"
#include "config.h"
#include "services/AnalyticsService.h"
#include "services/UrlLauncher.h"
#include "utils/Logger.h"

#include <QEvent>
#include <QObject>
#include <QtGlobal>

namespace app {

namespace {

template <typename T>
T& required(T* holder, const char* name) {
  if (!holder) qFatal("The library window needs %s, which start-up creates", name);
  return *holder;
}

// Logs the first frame the library window paints in this process, for the
// start-up timing.
class FirstFrameLog : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !logged()) {
      logged() = true;
      static const Logger log(QStringLiteral("Main"));
      log.info(QStringLiteral("🖼️ First library frame"));
      watched->removeEventFilter(this);
      deleteLater();
    }
    return false;
  }

 private:
  static bool& logged() {
    static bool once = false;
    return once;
  }
};

}  // namespace

QWidget* createDesktopLibraryScreen(const AppProviders& p) {
  engine::AppHost& host = required(p.host, "the engine host");
  LibraryProvider& library = required(p.library, "the library holder");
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
      .recorder = p.recorder,
  };
  layout.hooks.askAIPanel = [&library](bool fullMode) -> QWidget* { return new DesktopAskAIPanel(fullMode, library); };
  std::optional<MeetingDetectionScreen::Services> meetings;
  if (p.meetingDetection && p.calendarEvents && p.featureFlagsService) {
    meetings.emplace(MeetingDetectionScreen::Services{*p.meetingDetection, *p.calendarEvents, *p.featureFlagsService,
                                                      AnalyticsService::instance(), UrlLauncher::system(), Config::web()});
  }
  QList<DesktopSettingsPanel::Page> pages;
  if (p.meetingService) {
    MeetingService& service = *p.meetingService;
    pages.push_back({QStringLiteral("/my-meetings"), QStringLiteral("My Meetings"), Glyph::calendar,
                     QStringLiteral("Upcoming meetings from your calendars"),
                     [&service](std::function<void()> onBack, QWidget* parent) -> QWidget* {
                       return new MyMeetingsScreen({service, UrlLauncher::system(), Config::web(), {}}, true,
                                                   std::move(onBack), parent);
                     }});
  }
  TeamProvider& teams = layout.teams;
  UploadProvider& uploads = layout.uploads;
  pages.push_back({QStringLiteral("/storage"), QStringLiteral("Local Recordings"), Glyph::folder,
                   QStringLiteral("Backups of your last recordings"),
                   [&teams, &library, &uploads](std::function<void()> onBack, QWidget* parent) -> QWidget* {
                     return new StorageScreen({teams, library, uploads, nullptr}, true, std::move(onBack), parent);
                   }});
  const DesktopSettingsPanel::Holders holders{&layout.settings, &teams};
  layout.hooks.settingsPanel = [&library, meetings, pages, holders]() -> QWidget* {
    return new DesktopSettingsPanel(library, meetings, pages, holders);
  };
  if (p.selectedVideo) {
    auto view = SelectedVideoScreen::desktopView(*p.selectedVideo, library);
    layout.hooks.recordingView = [view](const LibraryLayoutProviders::RecordingViewArgs& args) {
      return view(args.fileId, args.file, args.initialTimestamp);
    };
  }
  auto* screen = new ResponsiveLibraryLayout(std::move(layout));
  screen->installEventFilter(new FirstFrameLog(screen));
  return screen;
}

}  // namespace app
