/*
 * Starts the application as a list of named steps and owns the objects they create. The
 * constructor registers the steps through buildSteps(), and run() plays them. Early steps attach
 * the window and read the configuration, createProviders() then builds the state holders and fills
 * the registry, and runRootView() comes last with the links and the view. The steps hand results
 * on through members, so their order is part of the design. Work that the first picture does not
 * need is passed to FirstLibraryFrame::whenPainted, with guarded pointers where it uses this
 * object.
 */
#include "features/shell/AppStartup.h"

#include "features/shell/ScreenServices.h"
#include "utils/StaleRecordingSweep.h"

#include "features/shell/AdaptiveAppContent.h"
#include "features/shell/FirstLibraryFrame.h"
#include "features/shell/LoadingViewDelay.h"

#include "config.h"
#include "engine/AppEntry.h"
#include "engine/EngineView.h"
#include "engine/LinkDispatcher.h"
#include "features/shell/AppLinkNavigator.h"
#include "features/shell/AppServices.h"
#include "features/session/AppState.h"
#include "features/shell/MainWindowController.h"
#include "features/shell/RootView.h"
#include "features/ask_ai/AskAIProvider.h"
#include "features/consent/AiConsentDialog.h"
#include "features/ask_ai/StreamingChatService.h"
#include "features/auth/AuthProvider.h"
#include "features/settings/SettingsProvider.h"
#include "features/settings/SettingsOpener.h"
#include "features/languages/OutputLanguageUtils.h"
#include "features/auth/AuthUploadProcessor.h"
#include "features/deep_links/AppStateLinkSession.h"
#include "features/deep_links/DeepLinkRouter.h"
#include "features/desktop_integration/PermissionsService.h"
#include "features/desktop_integration/SoftwareUpdateService.h"
#include "features/desktop_integration/UpdateCheckerService.h"
#include "features/desktop_integration/UpdateNotificationDialog.h"
#include "widgets/navigation/AppNavigator.h"
#include "features/desktop_integration/SystemTray.h"
#include "widgets/ResponsiveUtils.h"
#include "features/desktop_integration/SystemTrayService.h"
#include "features/dictation/DictationProvider.h"
#include "features/dictation/DictationService.h"
#include "widgets/ShowToast.h"
#include "widgets/UnopenedAddressNotice.h"
#include "features/dictation/HotkeyService.h"
#include "features/voice_recorder/RecorderProvider.h"
#include "features/library/LibraryProvider.h"
#include "features/meetings/CalendarEventNotificationProvider.h"
#include "features/meetings/MeetingDetectionProvider.h"
#include "features/meetings/MeetingRecordingLauncher.h"
#include "features/meetings/MeetingService.h"
#include "features/recording/MacRecordingProvider.h"
#include "features/recording/RecordingEntryEvents.h"
#include "features/recording/RecordingStarter.h"
#include "features/notifications/FirebaseMessagingService.h"
#include "features/notifications/NotificationService.h"
#include "features/notifications/PushMessagingClient.h"
#include "features/notifications/ShareHandlerService.h"
#include "features/rating/AppRatingService.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/templates/TemplateProcessor.h"
#include "features/transcript/ContentFormatter.h"
#include "features/settings/SettingsProvider.h"
#include "features/socket/SocketProvider.h"
#include "features/tags/FeatureFlagsProvider.h"
#include "features/tags/TagsProvider.h"
#include "features/team/TeamProvider.h"
#include "features/upload/CacheUploadProvider.h"
#include "features/upload/UploadProvider.h"
#include "native/NativeUploadConfigChannel.h"
#include "native/UploadServiceChannelHandler.h"
#include "services/UploadService.h"
#include "services/AnalyticsService.h"
#include "services/ApiClient.h"
#include <QJsonObject>
#include "services/AuthCallbackRelay.h"
#include "services/AuthService.h"
#include "services/DistributionConfig.h"
#include "services/DistributionService.h"
#include "services/FacebookEventsService.h"
#include "services/MultimediaModule.h"
#include "services/FeatureFlagsService.h"
#include "services/LocalRecordingsService.h"
#include "services/MacRecorderService.h"
#include "services/NativeUploadService.h"
#include "services/RecordingRecoveryService.h"
#include "features/recording/RecordingAutoRecovery.h"
#include "features/library/pending/PendingItemRetry.h"
#include "native/RecordingRecoveryClient.h"
#include "services/NetworkStatusService.h"
#include "services/Preferences.h"
#include "services/RemoteConfigService.h"
#include "services/SecureStorageService.h"
#include "services/CrashReporter.h"
#include "services/SentryService.h"
#include "services/TagsService.h"
#include "utils/Clock.h"
#include "utils/OffThread.h"
#include "widgets/AppStyle.h"
#include "widgets/ThemeController.h"

#include <QPointer>
#include <QDir>
#include <QSslConfiguration>
#include <QStandardPaths>

#include <stdexcept>

namespace app {

namespace {

using Kind = StartupSequence::Kind;

// Parameters, not captures: the coroutine outlives nothing it points into.
QCoro::Task<> retryRecovered(std::weak_ptr<PendingItemRetry> uploads, PendingItem item) {
  // The shared pointer taken here keeps the retry object alive across the await. If its owner is
  // already gone, the coroutine ends and the item is left as it was.
  if (const std::shared_ptr<PendingItemRetry> retry = uploads.lock()) {
    auto running = retry->retry(std::move(item));
    co_await running;
  }
}

// A global because Qt's message handler is a plain function pointer, which can carry no state of
// its own. Set by the ErrorHooks.install step.
QtMessageHandler g_previousMessageHandler = nullptr;

// The toolkit's own errors go to the log at SEVERE, then to its default output.
void toolkitMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // Qt ends the process after a fatal message has been handled, so the log entry is written before
  // the message is passed on. Debug, info and warning messages skip the log and go straight to the
  // earlier handler.
  if (type == QtCriticalMsg || type == QtFatalMsg) {
    static const Logger root(QStringLiteral(""));
    root.severe(QStringLiteral("Qt error hook caught an error"), message, QStringLiteral("null"));
  }
  if (g_previousMessageHandler) g_previousMessageHandler(type, context, message);
}

// mkpath() creates missing parent folders and also succeeds when the directory already exists.
// `error` may be null and is written only on failure.
bool probeTemporaryDirectory(QString* error) {
  const QString path = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
  if (path.isEmpty() || !QDir().mkpath(path)) {
    if (error) *error = QStringLiteral("no writable temporary directory");
    return false;
  }
  return true;
}

// After the first frame, when the machine has settled a little.
constexpr std::chrono::seconds kMultimediaPreloadDelay{3};

// A web socket's constructor sets up TLS (the backend and its libraries,
// 20-40 ms) even for ws://: on the pool first, so that the socket `ready`
// makes on this thread finds it done.
QCoro::Task<> afterTlsSetUp(std::function<void()> ready) {
  // Reading the default configuration is what makes Qt load its TLS backend; the boolean only
  // gives the pool task something to return and is not looked at.
  auto setUp = offThread([] { return !QSslConfiguration::defaultConfiguration().isNull(); });
  co_await setUp;
  ready();
}

}  // namespace

// Only the host entry of the registry is set here; the others stay null until the steps fill them.
// `sequence_` is built from `log_`, so `log_` must stay declared before it in the class.
AppStartup::AppStartup(engine::AppHost& host, QObject* parent)
    : QObject(parent), host_(host), log_(QStringLiteral("Main")), sequence_(log_) {
  window_ = std::make_unique<MainWindowController>();
  providers_.host = &host_;
  buildSteps();
}

// Null before the last step has built the view, and again once the view has been destroyed.
RootView* AppStartup::rootView() const { return rootView_.data(); }

AppServices& AppStartup::services() {
  // At the first step that needs a client: the configuration has been read by then.
  if (!services_) services_.emplace(AppServices::process());
  // The same object is returned on each call. Its address is stored in the registry, so it must
  // not be replaced once it has been built.
  return *services_;
}

// The view goes first because the widgets in it use holders that are members here, and members are
// destroyed only after this body. If the window has already deleted the view, the guarded pointer
// is null and nothing is deleted twice.
AppStartup::~AppStartup() {
  if (rootView_) delete rootView_.data();
}

// The steps capture `this`, so the object has to outlive the returned task.
QCoro::Task<> AppStartup::run() {
  auto steps = sequence_.run();
  co_await steps;
}

// Registers the steps in the order in which they are meant to run; add() takes a coroutine,
// addAction() a plain function. A coroutine lambda keeps its captures in the lambda object and not
// in the coroutine frame, so that object must live until its step has finished.
void AppStartup::buildSteps() {
  // 1-3: the window. On Linux there is no separate window-control platform:
  // the runner's window is the one that holds the engine view.
  sequence_.add(QStringLiteral("WindowControl.ensureInitialized"), Kind::waited, [this]() -> QCoro::Task<> {
    // The entry point runs while the runner builds its window; the engine view
    // sits in it from the next turn of the event loop on.
    auto turn = Clock::current().sleep(std::chrono::milliseconds(0));
    co_await turn;
    // Comes after one turn of the event loop; attaching at once would look for a window that does
    // not hold the view yet.
    window_->attach(host_.view);
  });
  sequence_.add(QStringLiteral("MainWindow.showSequence"), Kind::started, [this]() -> QCoro::Task<> {
    // Works on the window attached by the step before, which is why that step is a waited one.
    window_->runShowSequence();
    co_return;
  });
  sequence_.add(QStringLiteral("WindowLook.initialize"), Kind::guarded, [this]() -> QCoro::Task<> {
    // The window manager draws the title bar; the content paints its own background.
    AppStyle::install();
    log_.info(QStringLiteral("✨ Window look set: the window manager draws the title bar"));
    co_return;
  });
  sequence_.add(QStringLiteral("Config.initialize"), Kind::waited, []() -> QCoro::Task<> {
    // The published remote configuration loads behind the first frame:
    // until it comes the local copy answers, and even starting a request
    // (the network manager, its proxy look-up) is off that path.
    auto init = Config::initialize(/*waitForRemoteConfig=*/false);
    co_await init;
    // Only the callback is registered here, so this step ends without waiting for a frame or for
    // the network.
    FirstLibraryFrame::whenPainted(std::chrono::seconds(2), [] { Config::fetchRemoteConfig(); });
  });
  sequence_.addAction(QStringLiteral("DistributionService.detectAndCacheChannel"),
                      [] { DistributionService::instance().detectAndCacheChannel(); });
  sequence_.addAction(QStringLiteral("SoftwareUpdateService.initialize"), [this] {
    // Reads the feed address and the interval from the configuration, so it has to stay behind
    // Config.initialize.
    backgroundUpdateTimer_ =
        SoftwareUpdateService::start(host_.messenger, Config::updateFeedUrl(), Config::updateCheckInterval());
  });
  // The store answers one call at a time and its first call opens the
  // session: the token entries go first, so the first screen's read is
  // answered while the view is built instead of after the probe's write and
  // delete (each slower than the reads). Only the log needs the probe.
  sequence_.add(QStringLiteral("SecureStorageService.initialize"), Kind::started, []() -> QCoro::Task<> {
    // The app's client alone, ahead of the other services: the reads start before they are built.
    ApiClient& api = ApiClient::instance();
    // The client takes its address from the configuration, so this step too belongs behind
    // Config.initialize. The token read has to be requested before the probe, or it would queue
    // behind the probe's slower calls.
    api.readStoredTokenAhead();
    auto probe = api.keychain().initialize();
    co_await probe;
  });
  sequence_.add(QStringLiteral("_ensureTemporaryDirectory"), Kind::waited, []() -> QCoro::Task<> {
    // This step is waited for: if each attempt fails, the pauses alone hold the later steps back
    // by 600 ms.
    auto ensure = ensureTemporaryDirectory();
    co_await ensure;
  });
  sequence_.add(QStringLiteral("PushMessaging.initialize"), Kind::guarded, [this]() -> QCoro::Task<> {
    // The desktop has no push-messaging client: there is nothing to set up.
    log_.info(QStringLiteral("✅ Push messaging platform initialized"));
    log_.info(QStringLiteral("ℹ️ Push messaging is skipped on this platform"));
    co_return;
  });
  sequence_.add(QStringLiteral("NotificationService.initialize"), Kind::waited, [this]() -> QCoro::Task<> {
    // A failure here costs the notifications and not the start: it is logged and the sequence goes
    // on.
    try {
      auto init = NotificationService::shared().initialize();
      co_await init;
      log_.info(QStringLiteral("🔔 Local notification service initialized"));
    } catch (const std::exception& e) {
      log_.warning(QStringLiteral("⚠️ Failed to initialize notification service: ") + QString::fromUtf8(e.what()));
    }
  });
  sequence_.addAction(QStringLiteral("RemoteConfigService.version"), [this] {
    std::optional<QString> version;
    try {
      // The first step in the list that calls services(), so the shared clients are gathered here.
      // If reading the version throws, `version` stays empty and the log line shows "null".
      version = services().remoteConfig.version();
    } catch (const std::exception&) {
    }
    log_.info(QStringLiteral("🌐 Remote config loaded - Version: ") + version.value_or(QStringLiteral("null")));
  });
  sequence_.addAction(QStringLiteral("UpdateCheck.schedule"), [this] {
    QPointer<AppStartup> self(this);
    // The timer can fire after this object is gone, hence the guarded pointer. The check's task is
    // not kept: a QCoro task starts at once and runs on without its handle.
    updateCheckTimer_ = Clock::current().singleShot(std::chrono::seconds(2), [self] {
      if (self) self->checkForUpdatesAsync();
    });
  });
  sequence_.addAction(QStringLiteral("UploadService.initialize"), [this] {
    // Must come before Providers.create: AppState is given the native upload service there, and
    // the recorder holder the channel handler. Further down the list both would be passed on as
    // null.
    nativeUpload_ = std::make_unique<NativeUploadService>(*host_.messenger, services().api);
    providers_.nativeUpload = nativeUpload_.get();
    uploadServiceChannel_ = std::make_unique<UploadServiceChannelHandler>(*host_.messenger, services().api);
    uploadServiceChannel_->initialize();
    log_.info(QStringLiteral("Upload service initialized"));
  });
  sequence_.addAction(QStringLiteral("ErrorHooks.install"), [] {
    QtMessageHandler previous = qInstallMessageHandler(toolkitMessageHandler);
    // Without this test a second installation would store our own handler as the previous one, and
    // each message would then call it again without end.
    if (previous != toolkitMessageHandler) g_previousMessageHandler = previous;
    // runRootView() sends a leftover report from this same default path; the two calls have to
    // agree on it.
    CrashReporter::install(CrashReporter::defaultReportPath());
  });
  sequence_.addAction(QStringLiteral("Providers.create"), [this] { createProviders(); });
  // Needs the holders: the callbacks capture plain pointers to the dictation, meeting and calendar
  // objects made by Providers.create.
  sequence_.addAction(QStringLiteral("SystemTrayService.setCallbacks"), [this] { setTrayCallbacks(); });
  sequence_.add(QStringLiteral("SystemTrayService.syncNotificationStates"), Kind::started, [this]() -> QCoro::Task<> {
    auto sync = tray_->syncNotificationStates();
    co_await sync;
  });

  // The deferred initialisers: started one after the other, none waited for.
  sequence_.add(QStringLiteral("AnalyticsService.initialize"), Kind::deferred, [this]() -> QCoro::Task<> {
    // The user source was set while the holders were created, so analytics already has it when it
    // starts.
    auto init = services().analytics.initialize();
    co_await init;
  });
  sequence_.add(QStringLiteral("FacebookEventsService.initialize"), Kind::deferred, []() -> QCoro::Task<> {
    auto init = FacebookEventsService::initialize();
    co_await init;
  });
  sequence_.add(QStringLiteral("AppRatingService.init"), Kind::deferred, []() -> QCoro::Task<> {
    auto init = AppRatingService::init();
    co_await init;
  });
  sequence_.add(QStringLiteral("ShareHandlerService.initialize"), Kind::deferred, []() -> QCoro::Task<> {
    auto init = ShareHandlerService::shared().initialize();
    co_await init;
  });
  sequence_.add(QStringLiteral("SystemTrayService.initialize"), Kind::deferred, [this]() -> QCoro::Task<> {
    // Asking the session bus and the X server for a tray host held the UI
    // thread for 15-70 ms before the first frame: the tray comes after it
    // (its own failures are logged by the tray).
    FirstLibraryFrame::whenPainted(std::chrono::seconds(2), [self = QPointer<AppStartup>(this)] {
      // The frame can come after this object has been destroyed; then there is no tray left to
      // start.
      if (!self) return;
      // The task is dropped at the end of the lambda. A QCoro task is not cancelled by that, so
      // the initialisation goes on by itself.
      auto init = self->tray_->initialize();
    });
    co_return;
  });
  // The runner answers the app's calls in the order they came: the hot key's
  // start (an X connection of its own) and the panel's preload went before
  // the upload configuration that a first load from the network waits for.
  // Both come after the first frame.
  sequence_.add(QStringLiteral("HotkeyService.initialize"), Kind::deferred, [this]() -> QCoro::Task<> {
    // The window-control handler (the hot key, the panels' stop and close,
    // the dock click) and the runner's hot-key monitoring.
    QPointer<AppStartup> self(this);
    FirstLibraryFrame::whenPainted(std::chrono::seconds(2), [self] {
      if (!self) return;
      // Passes plain pointers to the two recorders, the dictation holder and the tray, and leaves
      // the third entry at its default. The pointers are read when the frame is painted, long
      // after Providers.create has set them.
      auto init = self->hotkeys_->initialize(
          {self->screenRecording_.get(), self->audioRecording_.get(), {}, self->dictation_.get(), self->tray_.get()});  // not awaited
    });
    co_return;
  });
  sequence_.add(QStringLiteral("DictationHUD.preload"), Kind::deferred, [this]() -> QCoro::Task<> {
    QPointer<AppStartup> self(this);
    FirstLibraryFrame::whenPainted(std::chrono::seconds(2), [self] {
      if (!self) return;
      auto preload = self->dictation_->preloadHUD();  // not awaited
    });
    co_return;
  });

  // Qt Multimedia and the sound server's libraries load a while after the
  // first frame, off the UI thread, so that neither the first frame nor the
  // first dictation beep or player waits for them.
  sequence_.add(QStringLiteral("Multimedia.preload"), Kind::deferred, [this]() -> QCoro::Task<> {
    QPointer<AppStartup> self(this);
    FirstLibraryFrame::whenPainted(std::chrono::seconds(2), [self] {
      if (!self) return;
      // The three seconds count from the moment this callback runs, not from the start of the
      // program.
      self->multimediaPreloadTimer_ = Clock::current().singleShot(kMultimediaPreloadDelay, [] { preloadMultimediaModule(); });
    });
    co_return;
  });

  // Stays last: the view and the links take the filled registry, and nothing in the list after
  // this point would be ready for them.
  sequence_.addAction(QStringLiteral("RootView.run"), [this] { runRootView(); });
}

// Tries up to three times and pauses 200 ms after the first failure and 400 ms after the second;
// the third is followed by no pause. When all fail it logs a warning and returns normally, so the
// start goes on. An empty `probe` means the real check; a caller can pass its own.
QCoro::Task<> AppStartup::ensureTemporaryDirectory(std::function<bool(QString* error)> probe) {
  static const Logger log(QStringLiteral("Main"));
  if (!probe) probe = probeTemporaryDirectory;
  constexpr int kAttempts = 3;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    // Declared inside the loop so that a message from an earlier attempt does not appear in the
    // log of a later one.
    QString error;
    if (probe(&error)) co_return;
    log.warning(QStringLiteral("⚠️ Failed to get temporary directory (attempt %1/%2)").arg(attempt).arg(kAttempts),
                error);
    if (attempt < kAttempts) {
      auto wait = Clock::current().sleep(std::chrono::milliseconds(200 * attempt));
      co_await wait;
    }
  }
  log.warning(QStringLiteral("⚠️ Could not pre-warm temporary directory after 3 attempts"));
}

// Creates the holders in dependency order: many constructors take references to members made
// further up, so moving a line above what it dereferences would use a null pointer. Links that
// point backwards, to holders made later, are closed with setters. The registry gets most of its
// entries in one block near the end.
void AppStartup::createProviders() {
  // Before every holder: they push their state into it from their start on.
  SystemTray::Dependencies trayStart;
  // Only the preferences are known now. setTrayCallbacks() passes the complete set of dependencies
  // once the holders they refer to exist.
  trayStart.preferences = &services().preferences;
  tray_ = std::make_unique<SystemTrayService>(std::make_unique<SystemTray>(std::move(trayStart)));
  providers_.tray = tray_.get();
  authService_ = std::make_unique<AuthService>(services().api, services().urls, services().authCallbacks);
  tagsService_ = std::make_unique<TagsService>(services().api);
  providers_.services = &services();
  providers_.authService = authService_.get();
  providers_.networkStatus = &NetworkStatusService::instance();

  library_ = std::make_unique<LibraryProvider>(services().preferences, &services().api);
  // A restored upload that the runner still resumes is not failed under it.
  library_->pendingItemStore().setUploadHolder([messenger = host_.messenger](QString fileId) -> QCoro::Task<bool> {
    // Without a messenger there is no runner to ask, so no upload counts as held by it.
    if (!messenger) co_return false;
    const NativeUploadConfigChannel channel(*messenger);
    auto holdsUploadOfCall = channel.holdsUploadOf(fileId);
    co_return co_await holdsUploadOfCall;
  });
  featureFlags_ = std::make_unique<FeatureFlagsProvider>(*tagsService_, services().analytics);
  featureFlagsService_ = std::make_unique<FeatureFlagsService>(featureFlags_.get());
  recoveryClient_ = std::make_unique<RecordingRecoveryClient>(*host_.messenger);
  recoveryService_ = std::make_unique<RecordingRecoveryService>(*recoveryClient_);
  localRecordings_ = std::make_unique<LocalRecordingsService>(services().preferences);
  providers_.localRecordings = localRecordings_.get();
  // Made before the teams and the recorder exist, because AppState needs it. Its uploader and its
  // leftover sweep are therefore set further down.
  autoRecovery_ = std::make_unique<RecordingAutoRecovery>(library_->pendingItemStore(), *recoveryService_,
                                                          services().preferences, *localRecordings_);
  AppState::Services state;
  state.apiClient = &services().api;
  state.analytics = &services().analytics;
  state.auth = authService_.get();
  state.nativeUpload = nativeUpload_.get();
  state.recovery = autoRecovery_.get();
  state.preferences = &services().preferences;
  // Comes before the settings and team holders, so it cannot take them in its constructor;
  // setViewProviders() hands them over below.
  appState_ = std::make_unique<AppState>(*library_, *featureFlags_, state);
  selectedVideo_ = std::make_unique<SelectedVideoProvider>(&services().api);
  // One client of the dictation routes: the dictation holder's and the settings' history.
  dictationService_ = std::make_unique<DictationService>(services().api);
  // The preference is read each time the function is called, so a later change counts. A missing
  // value means that push messages are not switched off.
  pushClient_ = std::make_unique<DesktopPushMessagingClient>([&preferences = services().preferences] {
    return preferences.getBool(DesktopPushMessagingClient::kSwitchedOffKey).value_or(false);
  });
  push_ = std::make_unique<FirebaseMessagingService>(*pushClient_);
  settings_ = std::make_unique<SettingsProvider>(SettingsProvider::Services{
      .rest = services().api, .auth = authService_.get(), .dictation = dictationService_.get(), .push = push_.get(),
      .preferences = &services().preferences});
  teams_ = std::make_unique<TeamProvider>(*authService_, services().preferences);
  if (host_.messenger) {
    recoveryUploads_ = std::make_shared<PendingItemRetry>(*library_, *teams_, *host_.messenger, services().api, nullptr);
    // The recovery holds only a weak pointer. An upload that it starts after this object has been
    // destroyed finds nothing to lock and ends, where a plain pointer would dangle.
    autoRecovery_->setUploader([uploads = std::weak_ptr<PendingItemRetry>(recoveryUploads_)](PendingItem item) {
      return retryRecovered(uploads, std::move(item));
    });
  }
  recorder_ = std::make_unique<RecorderProvider>(library_->pendingItemStore(), host_.messenger, uploadServiceChannel_.get());
  uploads_ = std::make_unique<UploadProvider>(library_.get(), &services().api);
  // Takes its upload function from the upload holder, so that one has to be created first.
  macRecorder_ = std::make_unique<MacRecorderService>(
      MacRecorderService::Dependencies{host_.messenger, UploadProvider::recorderUpload(*uploads_), &services().api,
                                       localRecordings_.get()});
  // The sweep needs the recorder, which did not exist when the recovery object was built.
  autoRecovery_->setLeftoverSweep([recorder = macRecorder_.get()] { return recorder->sweepLeftovers(); });
  cacheUploadService_ = std::make_unique<CacheUploadService>(services().analytics, services().preferences);
  keptUploadClient_ = std::make_unique<UploadService>(services().api);
  cacheUploads_ = std::make_unique<CacheUploadProvider>(*cacheUploadService_, *keptUploadClient_, *library_);
  SocketProvider::Services socketServices;
  socketServices.apiClient = &services().api;
  socketServices.networkStatus = providers_.networkStatus;
  // Delays the socket in two stages: the callback waits for the first painted frame, then
  // afterTlsSetUp() loads TLS on the pool, and only then is `ready` called. The lambda is mutable
  // because it moves `ready` out, so it can serve one call only.
  socketServices.afterFirstFrame = [](std::function<void()> ready) {
    FirstLibraryFrame::whenPainted(std::chrono::seconds(2), [ready = std::move(ready)]() mutable {
      [[maybe_unused]] auto task = afterTlsSetUp(std::move(ready));
    });
  };
  socket_ = std::make_unique<SocketProvider>(*appState_, *library_, *selectedVideo_, *teams_, std::move(socketServices));
  auth_ = std::make_unique<AuthProvider>(*authService_, *appState_);
  tags_ = std::make_unique<TagsProvider>(*tagsService_);
  authUploads_ = std::make_unique<AuthUploadProcessor>(*appState_, services().api, *teams_);
  streamingChat_ = std::make_unique<StreamingChatService>(services().api);
  askAI_ = std::make_unique<AskAIProvider>(*settings_, *tags_, *streamingChat_);
  permissions_ = std::make_unique<PermissionsService>(host_.messenger, services().preferences);
  // Filled once and given to both recording holders. They share the recorder, the tray, the
  // permissions and the store of pending items, and differ only in their mode.
  MacRecordingProvider::Services recording;
  recording.messenger = host_.messenger;
  recording.recorder = macRecorder_.get();
  recording.tray = tray_.get();
  recording.permissions = permissions_.get();
  recording.teams = teams_.get();
  recording.pendingItems = &library_->pendingItemStore();
  recording.arrivals = library_.get();
  // Asks for the open folder when the function is called, so it follows the user's navigation
  // instead of keeping the folder of the start.
  recording.openFolderId = [library = library_.get()] { return library->currentFolderId(); };
  // The dialog's services are captured by value in the function, so no local of this method is
  // referred to later.
  recording.askConsent = [consent = AiConsentDialog::Services{services().preferences, services().urls}](QWidget* context) {
    return AiConsentDialog::showConsentIfNeeded(context, consent);
  };
  screenRecording_ = std::make_unique<MacRecordingProvider>(MacRecordingMode::screenWithAudio, recording);
  audioRecording_ = std::make_unique<MacRecordingProvider>(MacRecordingMode::audioOnly, recording);
  recordingEntryEvents_ = std::make_unique<RecordingEntryEvents>(*host_.messenger);
  // The store is set before the listener starts, so an event that arrives at once has a place to
  // go.
  recordingEntryEvents_->setLibraryProvider(&library_->pendingItemStore());
  recordingEntryEvents_->initializeEventListener();
  screenRecording_->setEntryEvents(recordingEntryEvents_.get());
  audioRecording_->setEntryEvents(recordingEntryEvents_.get());
  hotkeys_ = std::make_unique<HotkeyService>(*host_.messenger);
  // These three run in this order: the dictation holder keeps the plain pointer to the settings
  // opener, which would be null if the opener came second. All three use holders created above.
  createSettingsOpener();
  createDictationProvider();
  createMeetingProviders();

  // The view tree's holders: the initial data reach the user and the teams through them.
  appState_->setViewProviders(settings_.get(), teams_.get());
  auth_->setSettingsProvider(settings_.get());
  services().analytics.setUserSource(settings_.get());

  // Copies the plain pointers of finished holders. An entry left out here stays null for whoever
  // reads the registry, so a new holder needs its line in this block as well as its creation
  // above.
  providers_.library = library_.get();
  providers_.featureFlags = featureFlags_.get();
  providers_.featureFlagsService = featureFlagsService_.get();
  providers_.appState = appState_.get();
  providers_.selectedVideo = selectedVideo_.get();
  providers_.settings = settings_.get();
  providers_.teams = teams_.get();
  providers_.settingsOpener = settingsOpener_.get();
  providers_.uploads = uploads_.get();
  providers_.cacheUploads = cacheUploads_.get();
  providers_.socket = socket_.get();
  providers_.auth = auth_.get();
  providers_.tags = tags_.get();
  providers_.authUploads = authUploads_.get();
  providers_.screenRecording = screenRecording_.get();
  providers_.audioRecording = audioRecording_.get();
  providers_.recorder = recorder_.get();
  providers_.permissions = permissions_.get();
  providers_.dictation = dictation_.get();
  providers_.askAI = askAI_.get();
  providers_.streamingChat = streamingChat_.get();
  providers_.hotkeys = hotkeys_.get();
  providers_.meetingDetection = meetingDetection_.get();
  providers_.calendarEvents = calendarEvents_.get();
  providers_.meetingService = meetingService_.get();

  // Template runs write into the detail holder and open results through the
  // library. The transcript text comes from the transcript feature's formatter.
  TemplateService::Dependencies templateRuns;
  templateRuns.selectedVideo = selectedVideo_.get();
  templateRuns.library = library_.get();
  templateRuns.apiClient = &services().api;
  templateRuns.transcript = [](const SelectedVideoProvider& video) { return ContentFormatter::getTranscriptContent(video); };
  SettingsProvider* settings = settings_.get();
  // Runs when a template needs the language, so a setting changed after the start is respected. It
  // captures the plain settings pointer and not the local variable that holds these dependencies.
  templateRuns.outputLanguage = [settings] {
    return OutputLanguageUtils::getOutputLanguageWithFallback([settings] { return settings->fetchOutputLanguage(); },
                                                              settings->preferences());
  };
  templateRuns_ = std::make_unique<TemplateProcessor>(std::move(templateRuns));
  providers_.templateRuns = templateRuns_.get();
  log_.info(QStringLiteral("✅ State holders created"));
}

void AppStartup::createDictationProvider() {
  // Recordings a crash left behind: no retry will come for them after a day.
  StaleRecordingSweep::sweepAtStart();
  // Most entries are copied as plain pointers, so what they point to must exist by now and outlive
  // the dictation holder.
  DictationProvider::Services s;
  s.messenger = host_.messenger;
  s.permissions = permissions_.get();
  s.rest = &services().api;
  s.dictation = dictationService_.get();
  s.settings = settings_.get();
  s.teams = teams_.get();
  s.preferences = &services().preferences;
  s.tray = tray_.get();
  s.screenRecording = screenRecording_.get();
  s.audioRecording = audioRecording_.get();
  s.showMainWindow = [this] { window_->showAndFocus(); };
  SettingsOpener* opener = settingsOpener_.get();
  s.showSettingsRoute = [opener](const QString& route) { opener->open(route); };
  // The view does not exist yet when this is set up, so it is looked up for each message. An error
  // reported while there is no view shows no toast.
  s.reportError = [this](const QString& message) {
    if (rootView_) showToast(rootView_.data(), message);
  };
  dictation_ = std::make_unique<DictationProvider>(std::move(s));
}

// Builds two pairs, each a service that talks to the runner and a holder on top of it, and
// connects both to one recording launcher. It needs the recording holders, the feature flags,
// AppState and the tray from createProviders().
void AppStartup::createMeetingProviders() {
  meetingService_ = std::make_unique<MeetingService>(services().api.keychain());
  meetingDetectionService_ = std::make_unique<MeetingDetectionService>(*host_.messenger);
  calendarService_ = std::make_unique<CalendarEventNotificationService>(*host_.messenger, *meetingService_,
                                                                        services().analytics);
  meetingDetection_ =
      std::make_unique<MeetingDetectionProvider>(*appState_, featureFlags_.get(), *meetingDetectionService_, tray_.get());
  calendarEvents_ = std::make_unique<CalendarEventNotificationProvider>(
      *appState_, featureFlags_.get(), *calendarService_, *meetingService_, services().analytics, tray_.get());
  meetingRecordings_ = std::make_unique<MeetingRecordingLauncher>(*meetingDetection_, *screenRecording_, *audioRecording_);

  MeetingRecordingLauncher* launcher = meetingRecordings_.get();
  // One function serves both holders, so a recording started from a detected meeting and one from
  // a calendar event take the same path. The optional type is handed to the launcher as it came.
  const auto startRecording = [launcher](std::optional<QString> recordingType) {
    auto starting = launcher->start(std::move(recordingType));  // not awaited
  };
  meetingDetection_->onStartRecording = startRecording;
  calendarEvents_->onStartRecording = startRecording;
  meetingDetection_->onOpenSettings = [this] { openMeetingSettings(); };
  calendarEvents_->onOpenSettings = [this] { openMeetingSettings(); };
  // The window is brought forward first so that the notice can be seen. Without a view the window
  // is still raised, but no notice appears.
  calendarService_->onLinkNotOpened = [this](const QString& webLink) {
    window_->showAndFocus();
    if (!rootView_) return;
    auto notice = UnopenedAddressNotice::show(rootView_.data(), QStringLiteral("the meeting"), webLink);  // not awaited
  };
}

void AppStartup::openMeetingSettings() { settingsOpener_->open(QStringLiteral("/meeting-detection")); }

// Gives the opener its view of the window as functions that are evaluated on each call. It is
// created before the root view, so nothing about the layout may be read here directly.
void AppStartup::createSettingsOpener() {
  SettingsOpener::Hooks hooks;
  hooks.focusWindow = [this] { window_->showAndFocus(); };
  // While there is no root view the layout counts as wide; otherwise the current width decides, so
  // resizing the window changes the answer.
  hooks.isWide = [this] { return !rootView_ || ResponsiveUtils::shouldShowSidebarLayout(rootView_->width()); };
  LibraryProvider* library = library_.get();
  hooks.showPanel = [library] { library->showSettings(); };
  hooks.showSheet = [] {
    AppNavigator* navigator = AppNavigator::current();
    // Keeps a second profile page from being stacked on one that is already on top. Without a
    // current navigator nothing is opened.
    if (navigator && navigator->topRoute() != QLatin1String("/user_profile")) {
      navigator->pushNamed(QStringLiteral("/user_profile"));
    }
  };
  settingsOpener_ = std::make_unique<SettingsOpener>(std::move(hooks));
}

// Fills the tray's callbacks in place, through a reference, and then gives the tray its remaining
// dependencies. The lambdas hold plain pointers to members of this object, so these must not be
// recreated while the tray can still call.
void AppStartup::setTrayCallbacks() {
  SystemTrayService::Callbacks& c = tray_->callbacks();
  DictationProvider* dictation = dictation_.get();
  // The click handler returns at once; the dictation task goes on after its handle is dropped.
  c.onStartDictation = [dictation] { auto start = dictation->activateDictationMode(true); };
  c.onStopDictation = [dictation] { auto stop = dictation->deactivateDictationMode(); };
  // Dictation counts as running from the start-up phase through listening to the processing of the
  // text, so a moment between two of them is not shown as idle.
  c.isDictationRunning = [dictation] {
    return dictation->isStarting() || dictation->isListening() || dictation->isProcessing();
  };
  c.onPasteLastDictation = [dictation] { auto paste = dictation->pasteLastDictation(); };
  c.onShowDictationHistory = [dictation] { auto show = dictation->showDictationHistory(); };
  c.onShowCustomVocabulary = [dictation] { auto show = dictation->showCustomVocabularySettings(); };
  c.getHasLastDictation = [dictation] { return dictation->hasLastDictation(); };
  c.getLastDictationText = [dictation] { return dictation->lastDictation(); };
  c.onShowSettings = [this] {
    log_.info(QStringLiteral("⚙️ Opening settings from system tray"));
    settingsOpener_->open();
    log_.info(QStringLiteral("✅ Settings opened successfully"));
  };
  c.onShowOutputLanguage = [this] { settingsOpener_->open(QStringLiteral("/output-language")); };
  MeetingDetectionProvider* meetings = meetingDetection_.get();
  c.getMeetingDetectionEnabled = [meetings] { return meetings->isEnabled(); };
  c.onMeetingDetectionChanged = [meetings](bool enabled) { return meetings->setEnabled(enabled); };
  CalendarEventNotificationProvider* calendar = calendarEvents_.get();
  c.getCalendarNotificationsEnabled = [calendar] { return calendar->isEnabled(); };
  c.onCalendarNotificationsChanged = [calendar](bool enabled) { return calendar->setEnabled(enabled); };
  // The recording entries are filled in by RecordingStarter, which gets both recorders and so can
  // deal with one kind while knowing of the other.
  RecordingStarter::installTrayCallbacks(c, *screenRecording_, *audioRecording_);
  // A new set of dependencies is passed over, so the preferences given at construction have to be
  // set again here.
  SystemTray::Dependencies tray;
  tray.messenger = host_.messenger;
  tray.preferences = &services().preferences;
  tray.isSignedIn = [api = &services().api] { return api->initializeToken(); };
  MeetingService* meetingService = meetingService_.get();
  tray.fetchMeetings = [meetingService] { return meetingService->getFocusOnlineEvents(); };
  FeatureFlagsService* flags = featureFlagsService_.get();
  tray.featureFlag = [flags](FeatureFlagKey key) { return flags->getFeatureSync(key); };
  tray_->tray().setDependencies(std::move(tray));
}

// Prepares the objects that links need, then builds the view and connects the two. The session and
// the navigator come before the router because it keeps working with both.
void AppStartup::runRootView() {
  ThemeController::instance().followSystem();
  // Links: sign-in callbacks reach the relay through the router, which accepts
  // a token only for the sign-in this app started.
  linkSession_ = std::make_unique<AppStateLinkSession>(*appState_, services().api);
  // Holds an AppProviders of its own by value, so the registry must be complete by now; entries
  // set later would not reach it.
  linkNavigator_ = std::make_unique<AppLinkNavigator>(providers_);
  linkRouter_ = std::make_unique<DeepLinkRouter>(*linkSession_, *linkNavigator_, services().authCallbacks);
  NotificationService::shared().setNavigator(linkNavigator_.get());

  SentryService::initialize([this] {
    // The member only watches the widget through a guarded pointer. It is set before the view is
    // installed in the engine view, so callbacks that look for the view can find it from then on.
    auto* root = new RootView(providers_, *permissions_, *window_);
    rootView_ = root;
    root->setLinkRouter(linkRouter_.get());
    host_.view->setRootWidget(root);
    // The first frame is the library or the sign-in screen; the spinner only when the token is slow.
    if (auto* home = root->findChild<AdaptiveAppContent*>()) new LoadingViewDelay(*root, *home, appState_.get());
    // Links start last, when the view is installed and has its router, so a link that launched the
    // program has somewhere to open. Without a dispatcher from the host this is skipped.
    if (host_.links) linkRouter_->start(*host_.links);
  });
  // The client is ready now: what the last run could not send goes out.
  CrashReporter::sendPendingReport(CrashReporter::defaultReportPath());
}

// Started from a timer that does not keep the task, so nobody would receive an exception: they are
// caught and logged here. No available update ends the method without a message.
QCoro::Task<> AppStartup::checkForUpdatesAsync() {
  try {
    log_.info(QStringLiteral("🔍 Checking for app updates..."));
    auto checking = UpdateCheckerService::instance().checkForUpdate();
    const std::optional<UpdateInfo> info = co_await checking;
    if (!info) co_return;
    log_.info(info->toString());
    // Looked up after the check has come back, since the window that was current before the wait
    // may be gone by then.
    QWidget* context = AppNavigator::currentContext();
    if (!context) {
      log_.warning(QStringLiteral("⚠️ No window to show the update prompt in"));
      co_return;
    }
    UpdateNotificationDialog::Actions actions{DistributionConfig::isDirect(), {}, &services().urls};
    auto prompt = UpdateNotificationDialog::show(context, *info, std::move(actions));
    co_await prompt;
  } catch (const std::exception& e) {
    log_.warning(QStringLiteral("⚠️ Error checking for updates: ") + QString::fromUtf8(e.what()));
  }
}

}  // namespace app
