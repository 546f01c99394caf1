#pragma once

#include "services/RequestStatus.h"
#include "services/StartupCacheService.h"
#include "services/models/InitialDataResponse.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <utility>

namespace app {

class AnalyticsService;
class ApiClient;
class AuthService;
class FeatureFlagsProvider;
class InterruptedRecordingRecovery;
class LibraryProvider;
class NativeUploadService;
class Preferences;
class SettingsProvider;
class TeamProvider;

// The signed-in user's data load: loads "/init" (from the start-up cache at
// once when it holds a fresh copy for the same user, then from the
// network), applies it to the other state holders in a fixed order, and
// owns the sign-out. Its status tells the home switch what to show. It also
// keeps the runner's native uploader supplied with the base URL and token.
class AppState : public QObject {
  Q_OBJECT

 public:
  struct Services {
    ApiClient* apiClient = nullptr;
    AuthService* auth = nullptr;
    NativeUploadService* nativeUpload = nullptr;
    AnalyticsService* analytics = nullptr;
    InterruptedRecordingRecovery* recovery = nullptr;  // none: no recovery run after a load
    Preferences* preferences = nullptr;  // the start-up cache and the remembered team
  };

  AppState(LibraryProvider& library, FeatureFlagsProvider& featureFlags, Services services, QObject* parent = nullptr);
  ~AppState() override;

  // The holders of the view tree (created after this one). Until they are
  // given, initial data cannot be applied: a load then applies nothing.
  void setViewProviders(SettingsProvider* settings, TeamProvider* teams);

  RequestStatus status() const { return status_; }
  // A user's initial data is applied: set by a load, cleared by the sign-out.
  bool hasInitialData() const { return hasInitialData_; }
  bool isProcessingDeepLink() const { return isProcessingDeepLink_; }
  // The service refused the saved session (401): the sign-in screen says why
  // once. Cleared by the next token.
  bool sessionExpired() const { return sessionExpired_; }
  bool takeSessionExpired() { return std::exchange(sessionExpired_, false); }

  // True when it ran to its end or a load was already under way; false
  // without a token or when the network load gave no team.
  QCoro::Task<bool> getInitialData(bool forceRefresh = false);
  // Loads, caches and applies anew; status and token untouched, also on failure.
  QCoro::Task<bool> refreshAndCacheInitialData();
  // Sign-out, in this order: token, analytics, start-up cache,
  // "cachedTeamId", the runner's upload configuration, library, feature flags.
  QCoro::Task<> clearToken();
  // Stores the token of a sign-in and loads the initial data.
  QCoro::Task<> updateToken(QString token);
  void setDeepLinkProcessing(bool processing);

  QCoro::Task<> _autoRecoverInterruptedRecordings();

 signals:
  void changed();

 private:
  QCoro::Task<> configureNativeUpload();
  QCoro::Task<std::optional<InitialDataResponse>> readCachedInitialData();
  // GET "/init", written to the start-up cache; raises what the fetch raises.
  QCoro::Task<InitialDataResponse> fetchAndCache();
  // Writes the start-up cache on the turn after the library is built: each
  // write syncs the preferences file, on the way to the first frame. Not
  // after a sign-out in between.
  QCoro::Task<> cacheAfterFrame(QJsonObject raw, std::optional<QString> userId);
  // The team id, or none when the load failed.
  QCoro::Task<std::optional<QString>> networkLoad();
  QCoro::Task<> backgroundLoad();
  QCoro::Task<std::optional<QString>> applyInitialData(InitialDataResponse data);
  QCoro::Task<bool> hydrateRecents(std::optional<QString> teamId);
  void refreshRecents(const std::optional<QString>& teamId, bool silent);
  void startRecovery();

  LibraryProvider& library_;
  FeatureFlagsProvider& featureFlags_;
  ApiClient& api_;
  AuthService& auth_;
  NativeUploadService& nativeUpload_;
  AnalyticsService& analytics_;
  InterruptedRecordingRecovery* recovery_;
  Preferences& preferences_;
  StartupCacheService startupCache_;  // the last "/init" data
  QPointer<SettingsProvider> settings_;
  QPointer<TeamProvider> teams_;

  RequestStatus status_ = RequestStatus::idle;
  bool hasInitialData_ = false;
  bool isProcessingDeepLink_ = false;
  bool sessionExpired_ = false;
  // From the token check to the end of the foreground load: the status
  // becomes pending only at the request, and a second call before it must
  // not start a second load.
  bool foregroundLoad_ = false;
};

}  // namespace app
