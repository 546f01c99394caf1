#pragma once

#include <QCoroTask>

class QWidget;

namespace app {

class ApiClient;
class AppState;
class CacheUploads;
class TeamProvider;

// Hands the uploads picked while signed out to the upload pipeline once the
// session is ready: the selected team, folder "default". Never raises.
class AuthUploadProcessor {
 public:
  AuthUploadProcessor(AppState& appState, ApiClient& apiClient, TeamProvider& teams);

  // Once, after the root view's first frame.
  QCoro::Task<> checkCachedUploadsOnStart(QWidget* context, CacheUploads& cacheUploads);
  // Each time the sign-in state notifies while a token is held.
  QCoro::Task<> processUploadsAfterAuth(QWidget* context, CacheUploads& cacheUploads);

 private:
  bool sessionReady() const;
  QCoro::Task<> process(QWidget* context, CacheUploads& cacheUploads);

  AppState& appState_;
  ApiClient& apiClient_;
  TeamProvider& teams_;
};

}  // namespace app
