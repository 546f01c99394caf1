#pragma once

#include "features/shell/AppProviders.h"
#include "features/shell/AppServices.h"
#include "features/shell/StartupSequence.h"
#include "utils/ClockTimer.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace engine {
struct AppHost;
}

namespace app {

class CacheUploadProvider;
class PendingItemRetry;
class CacheUploadService;
class LocalRecordingsService;
class MacRecorderService;
class UploadService;
class UploadServiceChannelHandler;
class AppLinkNavigator;
class AskAIProvider;
class CalendarEventNotificationProvider;
class CalendarEventNotificationService;
class DeepLinkRouter;
class DictationProvider;
class DictationService;
class FirebaseMessagingService;
class PushMessagingClient;
class SettingsOpener;
class StreamingChatService;
class HotkeyService;
class MacRecordingProvider;
class MeetingDetectionProvider;
class MeetingDetectionService;
class MeetingRecordingLauncher;
class MeetingService;
class LinkSession;
class MainWindowController;
class PermissionsService;
class RecorderProvider;
class RecordingEntryEvents;
class RecordingAutoRecovery;
class RecordingRecoveryClient;
class RecordingRecoveryService;
class RootView;
class SystemTrayService;
class TagsService;
class TemplateProcessor;

// The app library's start-up, in its fixed order: the main window, the
// configuration, the platform services, the state holders, the tray
// callbacks, the deferred initialisers and finally the root view. Each step
// is a named entry of sequence(), so a test can watch or swap steps.
class AppStartup : public QObject {
  Q_OBJECT

 public:
  explicit AppStartup(engine::AppHost& host, QObject* parent = nullptr);
  ~AppStartup() override;

  StartupSequence& sequence() { return sequence_; }
  const AppProviders& providers() const { return providers_; }
  RootView* rootView() const;
  DictationProvider* dictation() const { return dictation_.get(); }

  QCoro::Task<> run();

  // Up to three tries with waits of 200 and 400 ms; never fails.
  static QCoro::Task<> ensureTemporaryDirectory(std::function<bool(QString* error)> probe = {});

 private:
  AppServices& services();
  void buildSteps();
  void createProviders();
  void setTrayCallbacks();
  void createMeetingProviders();
  void createDictationProvider();
  void openMeetingSettings();
  void createSettingsOpener();
  void runRootView();
  QCoro::Task<> checkForUpdatesAsync();

  engine::AppHost& host_;
  const Logger log_;
  StartupSequence sequence_;
  AppProviders providers_;
  std::optional<AppServices> services_;  // built by services()
  // The menu-bar tray: built first and gone last, as every holder pushes into it.
  std::unique_ptr<SystemTrayService> tray_;

  std::unique_ptr<MainWindowController> window_;
  std::unique_ptr<AuthService> authService_;
  std::unique_ptr<NativeUploadService> nativeUpload_;
  std::unique_ptr<RecordingRecoveryClient> recoveryClient_;
  std::unique_ptr<RecordingRecoveryService> recoveryService_;
  std::unique_ptr<UploadServiceChannelHandler> uploadServiceChannel_;
  std::unique_ptr<TagsService> tagsService_;
  std::unique_ptr<PermissionsService> permissions_;
  std::unique_ptr<PushMessagingClient> pushClient_;
  std::unique_ptr<FirebaseMessagingService> push_;  // the settings' notification permission
  // The owners of the registry's holders, in creation order; destroyed in reverse.
  std::unique_ptr<LibraryProvider> library_;
  std::unique_ptr<FeatureFlagsProvider> featureFlags_;
  std::unique_ptr<FeatureFlagsService> featureFlagsService_;  // reads featureFlags_
  // The local backup copies: outlive every recorder and screen that saves one.
  std::unique_ptr<LocalRecordingsService> localRecordings_;
  std::unique_ptr<RecordingAutoRecovery> autoRecovery_;  // used by appState_
  std::unique_ptr<AppState> appState_;
  std::unique_ptr<SelectedVideoProvider> selectedVideo_;
  std::unique_ptr<SettingsProvider> settings_;
  std::unique_ptr<TeamProvider> teams_;
  // Uploads recovered recordings at start, as the sidebar's retry would.
  std::shared_ptr<PendingItemRetry> recoveryUploads_;
  std::unique_ptr<RecorderProvider> recorder_;
  std::unique_ptr<UploadProvider> uploads_;
  std::unique_ptr<CacheUploadService> cacheUploadService_;
  std::unique_ptr<UploadService> keptUploadClient_;  // the kept uploads' single-upload client
  std::unique_ptr<MacRecorderService> macRecorder_;  // both recording holders' recorder client
  std::unique_ptr<CacheUploadProvider> cacheUploads_;
  std::unique_ptr<SocketProvider> socket_;
  std::unique_ptr<AuthProvider> auth_;
  std::unique_ptr<TagsProvider> tags_;
  std::unique_ptr<AuthUploadProcessor> authUploads_;
  std::unique_ptr<DictationService> dictationService_;
  std::unique_ptr<SettingsOpener> settingsOpener_;
  std::unique_ptr<DictationProvider> dictation_;
  std::unique_ptr<StreamingChatService> streamingChat_;
  std::unique_ptr<AskAIProvider> askAI_;
  std::unique_ptr<MacRecordingProvider> screenRecording_;
  std::unique_ptr<MacRecordingProvider> audioRecording_;
  std::unique_ptr<RecordingEntryEvents> recordingEntryEvents_;  // shared by both recording holders
  std::unique_ptr<HotkeyService> hotkeys_;
  // The meeting and calendar clients outlive the holders that set their callbacks.
  std::unique_ptr<MeetingService> meetingService_;
  std::unique_ptr<MeetingDetectionService> meetingDetectionService_;
  std::unique_ptr<CalendarEventNotificationService> calendarService_;
  std::unique_ptr<MeetingDetectionProvider> meetingDetection_;
  std::unique_ptr<CalendarEventNotificationProvider> calendarEvents_;
  std::unique_ptr<MeetingRecordingLauncher> meetingRecordings_;

  std::unique_ptr<TemplateProcessor> templateRuns_;
  std::unique_ptr<LinkSession> linkSession_;
  std::unique_ptr<AppLinkNavigator> linkNavigator_;
  std::unique_ptr<DeepLinkRouter> linkRouter_;

  QPointer<RootView> rootView_;
  ClockTimer updateCheckTimer_;
  ClockTimer backgroundUpdateTimer_;
  ClockTimer multimediaPreloadTimer_;
};

}  // namespace app
