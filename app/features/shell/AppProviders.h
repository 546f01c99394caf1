#pragma once

namespace engine {
struct AppHost;
}

namespace app {

struct AppServices;
class AppState;
class AskAIProvider;
class AuthProvider;
class AuthService;
class AuthUploadProcessor;
class CacheUploads;
class CalendarEventNotificationProvider;
class MeetingService;
class DictationProvider;
class HotkeyService;
class MacRecordingProvider;
class PermissionsService;
class MeetingDetectionProvider;
class RecorderProvider;
class FeatureFlagsProvider;
class FeatureFlagsService;
class LibraryProvider;
class LocalRecordingsService;
class NativeUploadService;
class NetworkStatusService;
class SelectedVideoProvider;
class SettingsProvider;
class SettingsOpener;
class SocketProvider;
class StreamingChatService;
class SystemTrayService;
class TagsProvider;
class TemplateProcessor;
class TeamProvider;
class UploadProvider;

// The registry the start-up hands to the root view: every app-wide state
// holder, created once in a fixed order and living until the process ends.
// It owns nothing: AppStartup owns each entry (its holder members) and
// outlives every view. Views take references from here and keep no holder
// of their own; a null entry is a holder whose feature does not exist yet.
struct AppProviders {
  engine::AppHost* host = nullptr;
  AppServices* services = nullptr;  // the app-wide clients
  AuthService* authService = nullptr;
  NativeUploadService* nativeUpload = nullptr;
  NetworkStatusService* networkStatus = nullptr;

  LibraryProvider* library = nullptr;
  FeatureFlagsProvider* featureFlags = nullptr;
  FeatureFlagsService* featureFlagsService = nullptr;  // the flags for code without the view tree
  AppState* appState = nullptr;
  SelectedVideoProvider* selectedVideo = nullptr;
  SettingsProvider* settings = nullptr;
  TeamProvider* teams = nullptr;
  // Shows a settings page from outside the settings (menu, tray, dictation).
  SettingsOpener* settingsOpener = nullptr;
  UploadProvider* uploads = nullptr;
  SocketProvider* socket = nullptr;
  AuthProvider* auth = nullptr;
  TagsProvider* tags = nullptr;
  AuthUploadProcessor* authUploads = nullptr;
  CacheUploads* cacheUploads = nullptr;  // none until the upload feature keeps uploads
  MacRecordingProvider* screenRecording = nullptr;
  MacRecordingProvider* audioRecording = nullptr;
  RecorderProvider* recorder = nullptr;
  DictationProvider* dictation = nullptr;
  AskAIProvider* askAI = nullptr;
  StreamingChatService* streamingChat = nullptr;  // the Ask AI holder's and the recording chat's
  TemplateProcessor* templateRuns = nullptr;      // the detail screens' template runs
  HotkeyService* hotkeys = nullptr;
  MeetingDetectionProvider* meetingDetection = nullptr;
  CalendarEventNotificationProvider* calendarEvents = nullptr;
  MeetingService* meetingService = nullptr;
  SystemTrayService* tray = nullptr;  // the menu-bar tray
  PermissionsService* permissions = nullptr;  // the runner's permission checks
  LocalRecordingsService* localRecordings = nullptr;  // the local backup copies
};

}  // namespace app
