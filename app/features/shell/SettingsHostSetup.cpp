/*
 * Assembles what the settings screens need from start-up's holders: the optional pages, the team
 * switch, the desktop panel's host and the account session. Very little runs here; most results
 * are lambdas that the settings code calls later. They keep references or pointers to the holders,
 * so the holders must outlive them, except AppState, which is tracked weakly. The settings bundle
 * includes the team switch and the account session, and the desktop host uses the same team
 * switch.
 */
#include "features/shell/SettingsHostSetup.h"

#include "config.h"
#include "features/library/LibraryProvider.h"
#include "features/meetings/MyMeetingsScreen.h"
#include "features/session/AppState.h"
#include "features/desktop_integration/SystemTrayService.h"
#include "features/shell/AppLinkNavigator.h"
#include "widgets/navigation/AppNavigator.h"
#include "features/shell/AppProviders.h"
#include "features/storage/StorageScreen.h"
#include "features/shell/AppServices.h"
#include "services/AnalyticsService.h"
#include "services/UrlLauncher.h"
#include "widgets/DialogRoute.h"

namespace app {

SettingsHostServices makeSettingsHostServices(const AppProviders& p) {
  // The meeting pages come only with start-up's holders, which come with its services.
  std::optional<MeetingDetectionScreen::Services> meetings;
  // Each pointer tested here is dereferenced in the next statement; if one is null, `meetings`
  // stays empty.
  if (p.services && p.meetingDetection && p.calendarEvents && p.featureFlagsService) {
    meetings.emplace(MeetingDetectionScreen::Services{*p.meetingDetection, *p.calendarEvents, *p.featureFlagsService,
                                                      p.services->analytics, p.services->urls, Config::web()});
  }
  QList<SettingsHostServices::Page> pages;
  if (p.services && p.meetingService) {
    MeetingService& service = *p.meetingService;
    UrlLauncher& urls = p.services->urls;
    // Stays an empty function when there is no tray, and is handed to the meetings screen in that
    // state.
    std::function<void()> clearTrayCache;
    if (SystemTrayService* tray = p.tray) clearTrayCache = [tray] { tray->clearMeetingsCache(); };
    // The screen is built only when this function is called. It captures the service references
    // themselves rather than `p`, which may be gone by then.
    pages.push_back({QStringLiteral("/my-meetings"), QStringLiteral("My Meetings"), Glyph::calendar,
                     QStringLiteral("Upcoming meetings from your calendars"),
                     [&service, &urls, clearTrayCache](std::function<void()> onBack, bool wide, QWidget* parent) -> QWidget* {
                       return new MyMeetingsScreen({service, urls, Config::web(), clearTrayCache}, wide, std::move(onBack),
                                                   parent);
                     }});
  }
  // The storage screen takes all five by reference, so one missing holder drops the whole page.
  // When both pages exist, it comes after the meetings.
  if (p.teams && p.library && p.uploads && p.services && p.localRecordings) {
    TeamProvider& teams = *p.teams;
    LibraryProvider& library = *p.library;
    UploadProvider& uploads = *p.uploads;
    ApiClient& api = p.services->api;
    LocalRecordingsService& copies = *p.localRecordings;
    pages.push_back({QStringLiteral("/storage"), QStringLiteral("Local Recordings"), Glyph::folder,
                     QStringLiteral("Backups of your last recordings"),
                     [&teams, &library, &uploads, &copies, &api](std::function<void()> onBack, bool wide, QWidget* parent) -> QWidget* {
                       return new StorageScreen({teams, library, uploads, copies, api}, wide, std::move(onBack), parent);
                     }});
  }
  return SettingsHostServices{p.settings, p.teams, p.library ? libraryTeamSwitch(*p.library) : nullptr,
                              std::move(meetings), std::move(pages), makeAccountSession(p)};
}

namespace {

// `teamId` is taken by value so that it survives both waits in the coroutine's frame, whereas
// `library` is a reference and must outlive the task. The folder selection is cleared before
// anything loads, and the recents are requested only after the folder fetch has finished.
QCoro::Task<> showTeamLibrary(LibraryProvider& library, QString teamId) {
  library.setSelectedFolder(std::nullopt);
  auto folders = library.fetchFoldersByTeam(teamId);
  co_await folders;
  auto recents = library.loadFolderContents(teamId, std::nullopt);
  co_await recents;
}

}  // namespace

SettingsHostServices::ShowTeam libraryTeamSwitch(LibraryProvider& library) {
  return [&library](QString teamId) { return showTeamLibrary(library, std::move(teamId)); };
}

DesktopSettingsHost librarySettingsHost(LibraryProvider& library) {
  DesktopSettingsHost host;
  host.close = [&library] { library.hideSettings(); };
  // The signal reports later changes only, so the current route is returned for the caller to
  // start from. `onRoute` runs on every `changed` of the view state, even if the route is the same
  // as before. Destroying `receiver` ends the connection.
  host.followRoute = [&library](QObject* receiver, std::function<void(const QString&)> onRoute) {
    LibraryViewState* view = &library.viewState();
    QObject::connect(view, &LibraryViewState::changed, receiver,
                     [view, onRoute = std::move(onRoute)] { onRoute(view->settingsRoute()); });
    return view->settingsRoute();
  };
  host.showTeam = libraryTeamSwitch(library);
  return host;
}

AccountSession makeAccountSession(const AppProviders& p) {
  AccountSession session;
  if (p.services) {
    session.urls = &p.services->urls;
    session.picker = &p.services->images;
  }
  if (AppState* state = p.appState) {
    // The session can outlive AppState: `clearToken` then completes without doing anything and the
    // reload returns false. Both lambdas read `weak` before their first wait, since a capture
    // belongs to the lambda object and not to the coroutine's frame.
    QPointer<AppState> weak(state);
    session.clearToken = [weak]() -> QCoro::Task<> {
      if (weak) {
        auto clearTokenCall = weak->clearToken();
        co_await clearTokenCall;
      }
    };
    session.reloadInitialData = [weak]() -> QCoro::Task<bool> {
      if (!weak) co_return false;
      auto getInitialDataCall = weak->getInitialData(false);
      co_return co_await getInitialDataCall;
    };
  }
  const AppProviders providers = p;
  session.showSignIn = [providers] {
    AppNavigator* navigator = AppNavigator::current();
    if (!navigator) return;
    if (QWidget* window = navigator->window()) {
      // findChildren returns a finished list, so closing a route does not disturb the loop. Only
      // direct children of the window are closed, and this happens before the navigator's pages
      // are replaced.
      for (DialogRoute* route : window->findChildren<DialogRoute*>(Qt::FindDirectChildrenOnly)) route->close();
    }
    AppLinkNavigator(providers).replaceWithSignIn();
  };
  return session;
}

}  // namespace app
