#pragma once

namespace app {

class AnalyticsService;
class ApiClient;
class AuthCallbackRelay;
class FileSharer;
class ImagePicker;
class NetworkStatusService;
class Preferences;
class RemoteConfigService;
class UrlLauncher;

// The app-wide clients the start-up hands to the holders and screens it
// builds, by reference: inside the shell nothing reaches one any other way.
// Built once the configuration is read (the API client takes its address
// from it); lives as long as the start-up.
struct AppServices {
  ApiClient& api;
  Preferences& preferences;
  AnalyticsService& analytics;
  RemoteConfigService& remoteConfig;
  NetworkStatusService& networkStatus;
  UrlLauncher& urls;
  AuthCallbackRelay& authCallbacks;
  FileSharer& sharer;  // the save dialog of the PDFs
  ImagePicker& images;  // the profile picture's file dialog and camera

  // The process's own clients.
  static AppServices process();
};

}  // namespace app
