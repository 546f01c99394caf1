/*
 * Holds the app's content together: a menu bar above a navigator that builds pages from route
 * names. The constructor wires the window's callbacks and the resume check, and the first show
 * queues the start-up work, so that it runs once the event loop turns. That work checks the
 * network, loads the initial data and hands over uploads kept until sign-in. Most providers are
 * optional pointers, so a step without its provider is left out or falls back. Callbacks that can
 * outlast the view hold guarded pointers to it.
 */
#include "features/shell/RootView.h"

#include "features/shell/ScreenServices.h"
#include "config.h"
#include "features/shell/AboutDialog.h"
#include "features/shell/AdaptiveAppContent.h"
#include "features/shell/AppMenuActions.h"
#include "features/shell/AppServices.h"
#include "features/shell/ScreenViewObserver.h"
#include "features/settings/UserDetailsScreen.h"
#include "features/upload/UploadProvider.h"
#include "widgets/ResponsiveUtils.h"
#include "features/shell/AppMenuBar.h"
#include "features/session/AppState.h"
#include "features/shell/ErrorRoute.h"
#include "features/shell/ErrorScreen.h"
#include "features/shell/MainWindowController.h"
#include "widgets/navigation/AppNavigator.h"
#include "features/shell/WindowRules.h"
#include "features/auth/AuthProvider.h"
#include "features/settings/SettingsProvider.h"
#include "features/settings/SettingsOpener.h"
#include "features/shell/SettingsHostSetup.h"
#include "features/auth/AuthUploadProcessor.h"
#include "features/auth/screens/AuthScreen.h"
#include "features/deep_links/DeepLinkRouter.h"
#include "features/desktop_integration/SystemTray.h"
#include "features/desktop_integration/SystemTrayService.h"
#include "features/library/LibraryProvider.h"
#include "features/library/widgets/DesktopAddFolderDialog.h"
#include "features/library/widgets/DesktopUrlImportDialog.h"
#include "features/socket/SocketProvider.h"
#include "features/team/TeamProvider.h"
#include "features/voice_recorder/RecordScreen.h"
#include "services/AnalyticsService.h"
#include "services/ApiClient.h"
#include "services/DistributionConfig.h"
#include "services/NetworkStatusService.h"
#include "utils/Clock.h"
#include "utils/Logger.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QVBoxLayout>

namespace app {

namespace {

const Logger& logger() {
  static const Logger log(QStringLiteral("Main"));
  return log;
}

QString describe(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Runs one menu handler; a failure is logged with the item's text.
void guarded(const QString& failureText, const std::function<void()>& action) {
  // Covers only what the action does before it returns; work it leaves running asynchronously
  // fails outside this block.
  try {
    action();
  } catch (const std::exception& e) {
    logger().warning(failureText + describe(e));
  }
}

QString selectedTeamId(const AppProviders& p) {
  return p.teams ? p.teams->selectedTeamId() : QString();
}

QString selectedFolderId(const AppProviders& p) {
  return p.library ? p.library->currentFolderId() : QStringLiteral("recents");
}

}  // namespace

RootView::RootView(const AppProviders& providers, PermissionsService& permissions, MainWindowController& window,
                   QWidget* parent)
    : QWidget(parent), providers_(providers), permissions_(permissions), window_(window) {
  // Must come before buildMenuBar, which copies the tray pointer into the quit handler. It also
  // lets onWindowClose use the tray without a null check.
  if (!providers_.tray) {
    ownTray_ = std::make_unique<SystemTrayService>();
    providers_.tray = ownTray_.get();
  }
  setObjectName(QStringLiteral("rootView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  buildMenuBar();
  layout->setMenuBar(menuBar_);

  // The first function builds the home page, the second resolves a route name through buildRoute.
  navigator_ = new AppNavigator(
      [this] { return static_cast<QWidget*>(new AdaptiveAppContent(providers_, permissions_)); },
      [this](const QString& name, const QVariantMap& arguments) { return buildRoute(name, arguments); }, this);
  layout->addWidget(navigator_, 1);
  ScreenViewObserver::TrackScreen trackScreen;
  // Without the services the function stays empty, and the observer is created all the same.
  if (providers_.services) {
    trackScreen = [analytics = &providers_.services->analytics](const QString& name) { analytics->trackScreen(name); };
  }
  new ScreenViewObserver(*navigator_, std::move(trackScreen));  // owned by the navigator

  window_.attach(this);
  window_.onClose = [this] { onWindowClose(); };
  window_.onResize = [this](const QSize& size) { onWindowResize(size); };

  QPointer<RootView> self(this);
  // The returned task is dropped: a QCoro task starts at once and runs on to its end without an
  // owner.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [self](Qt::ApplicationState state) {
    if (self && state == Qt::ApplicationActive) self->validateAndRefreshTokenOnResume();
  });
}

RootView::~RootView() {
  // Both callbacks capture this, and the window controller is a reference that can outlive the
  // view.
  window_.onClose = nullptr;
  window_.onResize = nullptr;
}

// The exact name "/error" takes its fields from the argument map. A longer name such as
// "/error?errorCode=4004" falls through to the prefix test further down, which reads the query and
// gives the missing-video page. An unknown name yields null.
QWidget* RootView::buildRoute(const QString& name, const QVariantMap& arguments) {
  if (name == QLatin1String("/login")) return new AuthScreen(authScreenServices(providers_));
  if (name == QLatin1String("/record")) return recordScreen(providers_, &permissions_);
  if (name == QLatin1String("/error")) {
    const ErrorRoute route = ErrorRoute::fromArguments(arguments);
    return new ErrorScreen(route.errorCode, route.errorTitle, route.errorDescription);
  }
  if (name == QLatin1String("/user_profile")) {
    QPointer<RootView> self(this);
    return new UserDetailsScreen(makeSettingsHostServices(providers_), [self] {
      // Queued: the screen owns the button being clicked.
      if (self && self->navigator_) QMetaObject::invokeMethod(self->navigator_, [self] {
        if (self && self->navigator_) self->navigator_->pop();
      }, Qt::QueuedConnection);
    });
  }
  if (const std::optional<ErrorRoute> route = ErrorRoute::fromRouteName(name)) {
    return new ErrorScreen(route->errorCode, route->errorTitle, route->errorDescription);
  }
  return nullptr;
}

void RootView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A window that is hidden and shown again gets further show events, and the start-up work must
  // not repeat.
  if (firstFrameScheduled_) return;
  firstFrameScheduled_ = true;
  // By now the view may have been placed in its final top-level window, which was not yet so in
  // the constructor.
  window_.attach(this);
  window_.window();  // starts listening to the window's events
  QPointer<RootView> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (self) self->runFirstFrameCallbacks();
      },
      Qt::QueuedConnection);
}

// The network check and the data load are started and not awaited, so the later steps do not wait
// for either.
void RootView::runFirstFrameCallbacks() {
  // 1. Network status.
  if (providers_.networkStatus) {
    NetworkStatusService* network = providers_.networkStatus;
    // The pointer is passed as a parameter so that it lives in the coroutine's frame; a capture
    // would be gone after the first suspension.
    [](NetworkStatusService* network) -> QCoro::Task<> {
      const QString base = Config::authBaseUrlV2();
      auto set = network->setApiBaseUrl(base);
      // The address has to be in place before the check that follows, which is why the two are
      // awaited in turn.
      co_await set;
      auto check = network->checkStatus();
      co_await check;
    }(network);
  }
  // 2. Initial data.
  logger().info(QStringLiteral("🔄 Initializing app data"));
  // Four of these providers are passed on by reference, so all must exist. The uploads are passed
  // as a pointer and are not part of the test.
  if (providers_.socket && providers_.appState && providers_.library && providers_.selectedVideo && providers_.teams) {
    providers_.socket->updateProviders(*providers_.appState, *providers_.library, *providers_.selectedVideo,
                                       *providers_.teams, providers_.uploads);
  }
  // Data that has already loaded is not fetched again; pending links are then handled straight
  // away and not after the load.
  if (providers_.appState && providers_.appState->status() != RequestStatus::succeeded) {
    QPointer<DeepLinkRouter> router(linkRouter_);
    [](AppState* appState, QPointer<DeepLinkRouter> router) -> QCoro::Task<> {
      auto load = appState->getInitialData();
      co_await load;
      // The router can disappear while the load is running.
      if (router) router->handlePendingLinksAfterLoad();
    }(providers_.appState, router);
  } else if (linkRouter_) {
    linkRouter_->handlePendingLinksDataLoaded();
  }
  // 3. Uploads kept until sign-in.
  QWidget* context = AppNavigator::currentContext();
  // Leaving here also skips the connection below, so no uploads are handed over on a later
  // sign-in.
  if (!context || !providers_.authUploads || !providers_.cacheUploads || !providers_.auth) return;
  if (!providers_.services) return;
  AuthUploadProcessor* processor = providers_.authUploads;
  ApiClient* api = &providers_.services->api;
  CacheUploads* cache = providers_.cacheUploads;
  QPointer<QWidget> weakContext(context);
  processor->checkCachedUploadsOnStart(context, *cache);
  // The signal comes for every change of the sign-in state; the token test lets through only those
  // with a signed-in user. The page found at start-up is held weakly because it may be gone by
  // then.
  connect(providers_.auth, &AuthProvider::changed, this, [processor, cache, weakContext, api] {
    if (weakContext && api->token()) processor->processUploadsAfterAuth(weakContext, *cache);
  });
}

void RootView::onWindowClose() {
  if (!providers_.tray->tray().hasTray()) {
    // A hidden window without a tray icon could be found again only by a
    // second launch: keep it in the taskbar instead.
    static bool logged = false;
    if (!logged) logger().info(QStringLiteral("🚪 No tray icon on this desktop: closing the window minimizes it"));
    logged = true;
    if (QWidget* w = window_.window()) w->showMinimized();
    return;
  }
  logger().info(QStringLiteral("🚪 Window close event - hiding instead of quitting"));
  window_.hide();
  // The tray did not cause this hide itself, so it is told that the window is no longer visible.
  providers_.tray->updateWindowVisibility(false);
}

void RootView::onWindowResize(const QSize& size) {
  try {
    const std::optional<QSize> enforced = WindowRules::enforcedSize(size);
    // No value means that the size needs no correction.
    if (!enforced) return;
    logger().warning(QStringLiteral("⚠️ Window resized below minimum (%1x%2), enforcing minimum size")
                         .arg(size.width())
                         .arg(size.height()));
    if (QWidget* w = window_.window()) w->resize(*enforced);
    logger().info(QStringLiteral("✅ Window size enforced to %1x%2").arg(enforced->width()).arg(enforced->height()));
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Failed to enforce window size: "), describe(e));
  }
}

// Runs each time the app becomes active. No token means nothing to do, a token with enough time
// left only gets its timer set again, and one near its end is refreshed now. If the refresh fails,
// the initial data is loaded again.
QCoro::Task<> RootView::validateAndRefreshTokenOnResume() {
  // Without the app's services nobody signed in here.
  if (!providers_.services) co_return;
  QPointer<RootView> self(this);
  ApiClient& api = providers_.services->api;
  try {
    if (!api.token()) co_return;
    // Without a known expiry there is no time left to compute, so only the timer is renewed.
    if (!api.tokenExpiry()) {
      api.rescheduleRefreshTimer();
      co_return;
    }
    // Whole minutes, rounded towards zero: 300 seconds left give 5 and keep the token, 299 give 4
    // and refresh it. A past expiry gives zero or less and refreshes too.
    const qint64 minutesLeft = Clock::current().now().secsTo(*api.tokenExpiry()) / 60;
    if (minutesLeft >= 5) {
      logger().fine(QStringLiteral("⏰ Token still valid on resume - rescheduling refresh timer"));
      api.rescheduleRefreshTimer();
      co_return;
    }
    logger().info(QStringLiteral("🔄 Token expired/expiring on app resume - refreshing now"));
    auto refresh = api.refreshAccessToken();
    const bool refreshed = co_await refresh;
    if (!refreshed) {
      logger().warning(QStringLiteral("⚠️ Token refresh on resume failed — forcing session re-validation"));
      // The view may have been destroyed while the refresh was awaited.
      if (self && self->providers_.appState) {
        auto reload = self->providers_.appState->getInitialData(true);
        co_await reload;
      }
    }
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("⚠️ Error validating token on app resume"), describe(e), QStringLiteral("null"));
  }
}

QWidget* RootView::menuContext() const { return AppNavigator::currentContext(); }

// Runs before the navigator exists, so the handlers look up the navigator and the page context
// when they are triggered and not here.
void RootView::buildMenuBar() {
  AppMenuBar::Handlers h;
  const AppProviders p = providers_;
  QPointer<RootView> self(this);
  AppMenuActions::Hooks hooks;
  hooks.context = [self]() -> QWidget* { return self ? self->menuContext() : nullptr; };
  hooks.browser = providers_.services ? &providers_.services->urls : nullptr;
  menuActions_ = std::make_unique<AppMenuActions>(providers_, std::move(hooks));
  // A plain pointer for the handlers; the object belongs to this view through menuActions_.
  AppMenuActions* actions = menuActions_.get();
  h.about = [self] {
    if (!self) return;
    auto* about = new AboutDialog(self);
    // The dialog is opened without blocking, so it has to delete itself when closed.
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->open();
  };
  h.checkForUpdates = [actions] { actions->checkForUpdates(); };
  h.settings = [self] {
    guarded(QStringLiteral("Error opening settings from menu: "), [self] {
      if (!self || !self->menuContext()) return;
      // A settings opener takes precedence. Otherwise a view wide enough for the sidebar shows the
      // settings inside the library, and a narrower one, or one without a library, pushes the
      // profile page.
      if (self->providers_.settingsOpener) {
        self->providers_.settingsOpener->open();
      } else if (self->providers_.library && ResponsiveUtils::shouldShowSidebarLayout(self->width())) {
        self->providers_.library->showSettings();
      } else if (self->navigator_) {
        self->navigator_->pushNamed(QStringLiteral("/user_profile"));
      }
    });
  };
  // The tray's own quit: running recordings stop first.
  h.quit = [tray = providers_.tray] { auto quitting = tray->quit(); };
  h.audioRecording = [actions] { actions->audioRecording(); };
  h.screenRecording = [actions] { actions->screenRecording(); };
  h.dictation = [actions] { actions->dictation(); };
  h.importUrl = [self, p] {
    guarded(QStringLiteral("Error showing import URL dialog from menu: "), [self, p] {
      QWidget* context = self ? self->menuContext() : nullptr;
      if (!context) return;
      // The same holder as the library's own import button.
      UploadProvider* uploads = p.uploads;
      DesktopUrlImportDialog::ImportLink importLink;
      if (uploads) {
        importLink = [uploads](QString folderId, QString teamId, QString link) {
          return uploads->importUrl(folderId, teamId, link);
        };
      } else {
        // Without an upload provider the dialog still opens, and each import reports false.
        importLink = [](QString, QString, QString) -> QCoro::Task<bool> { co_return false; };
      }
      DesktopUrlImportDialog::show(context, selectedFolderId(p), selectedTeamId(p), importLink);
    });
  };
  h.uploadRecording = [actions] { actions->uploadRecording(); };
  h.newFolder = [self, p] {
    guarded(QStringLiteral("Error showing new folder dialog from menu: "), [self, p] {
      QWidget* context = self ? self->menuContext() : nullptr;
      // The dialog takes the library and the teams by reference, so both must exist.
      if (!context || !p.library || !p.teams) return;
      DesktopAddFolderDialog::show(context, *p.library, *p.teams);
    });
  };
  h.toggleCompactMode = [self, p] {
    guarded(QStringLiteral("Error toggling compact mode from menu: "), [self, p] {
      if (!self || !self->menuContext() || !p.library) return;
      p.library->toggleCompactMode();
      logger().info(QStringLiteral("Toggled compact mode from menu"));
    });
  };
  h.toggleFullScreen = [self] {
    if (!self || !self->window()) return;
    QWidget* w = self->window();
    // The exclusive or flips the full-screen bit alone, so a maximized window is still maximized
    // after leaving full screen.
    w->setWindowState(w->windowState() ^ Qt::WindowFullScreen);
  };
  h.minimize = [self] {
    if (self && self->window()) self->window()->showMinimized();
  };
  h.zoom = [self] {
    if (!self || !self->window()) return;
    QWidget* w = self->window();
    w->setWindowState(w->windowState() ^ Qt::WindowMaximized);
  };
  h.bringAllToFront = [self] {
    guarded(QStringLiteral("Error bringing window to front: "), [self] {
      if (self) self->window_.showAndFocus();
    });
  };
  h.help = [actions] { actions->help(); };
  h.visitWebsite = [actions] { actions->visitWebsite(); };
  menuBar_ = new AppMenuBar(std::move(h), DistributionConfig::isDirect(), this);
}

}  // namespace app
