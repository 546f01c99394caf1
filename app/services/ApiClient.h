#pragma once

#include "utils/Clock.h"

#include "services/ApiHttpClient.h"
#include "services/ApiResponse.h"
#include "services/RequestFailure.h"
#include "utils/ClockTimer.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>

namespace app {

class SecureStorageService;

// The app's REST client: the bearer token on every request, a log line for
// every request and answer, server errors and successes reported to the
// hooks, and every answer handed back whatever its status. Only a request
// without an answer raises (a RequestFailure). The token's life cycle
// (keychain, refresh timer, single-flight refresh) is in
// ApiClientTokenRefresh.cpp.
class ApiClient : public QObject {
  Q_OBJECT

 public:
  // The app-wide instance, built at first use (after Config::initialize),
  // on processKeychain().
  static ApiClient& instance();
  // The process's keychain client over the system keychain; lives as long
  // as the app-wide instance.
  static SecureStorageService& processKeychain();
  // Instances of their own (the meeting and personal-template services)
  // load the token before each request and get no hooks. The token entries
  // go through `keychain`, which outlives the client.
  explicit ApiClient(SecureStorageService& keychain, QObject* parent = nullptr);
  // With a keychain client of its own over the system keychain.
  explicit ApiClient(QObject* parent = nullptr);
  ~ApiClient() override;

  SecureStorageService& keychain() const { return keychain_; }

  // Requests with options of their own go here directly; they pass the same hooks.
  ApiHttpClient& httpClient() { return httpClient_; }

  // Where a JSON answer's text becomes a tree: off the caller's thread for
  // answers that may be large (the hooks still run on the caller's thread).
  enum class Decode { onCallerThread, offThread };
  QCoro::Task<ApiResponse> get(QString path, QUrlQuery queryParameters = {}, Decode decode = Decode::onCallerThread);
  QCoro::Task<ApiResponse> post(QString path, std::optional<QJsonValue> data = std::nullopt);
  QCoro::Task<ApiResponse> put(QString path, QJsonValue data);
  QCoro::Task<ApiResponse> deleteResource(QString path);

  // Hooks; an empty one is skipped.
  std::function<void(const RequestFailure&)> onApiError;  // failures and answers of 500 and above
  std::function<void()> onApiSuccess;                     // answers of 200 to 299
  std::function<void(const QString& token)> onTokenRefreshed;

  // --- token ---
  const std::optional<QString>& token() const { return token_; }
  const std::optional<QDateTime>& tokenExpiry() const { return tokenExpiry_; }
  bool isRefreshTimerActive() const { return refreshTimer_.isActive(); }

  // Loads the session; true when a usable token is held afterwards.
  QCoro::Task<bool> initializeToken();
  // Start-up: the keychain entries that the next initializeToken() reads are
  // read now, while the first screen is built.
  void readStoredTokenAhead();
  // Stores a new token after sign-in.
  QCoro::Task<> saveToken(QString token);
  QCoro::Task<> clearToken();
  // Single flight: callers that come while one runs get its result. Never raises.
  QCoro::Task<bool> refreshAccessToken();
  void rescheduleRefreshTimer();
  std::optional<QString> extractUserIdFromToken() const;
  // The "exp" claim as a local date-time, or none.
  static std::optional<QDateTime> decodeTokenExpiry(const QString& token);

 signals:
  // The token changed (or was looked at anew).
  void changed();
  void refreshFinished(bool refreshed);

 private:
  ApiClient(SecureStorageService* keychain, QObject* parent);  // none: one of its own
  QCoro::Task<ApiResponse> send(const char* verb, QString icon, ApiRequest request);
  void onRequest(ApiRequest& request);
  void onResponse(const ApiRequest& request, const ApiResponse& response);
  void onError(const RequestFailure& failure);

  QCoro::Task<> persistToken(QString token);
  QCoro::Task<bool> runRefresh();
  void startBackgroundRefresh();

  std::unique_ptr<SecureStorageService> ownKeychain_;  // none when one was given
  SecureStorageService& keychain_;
  ApiHttpClient httpClient_;
  Clock& clock_;
  std::optional<QString> token_;
  std::optional<QDateTime> tokenExpiry_;
  ClockTimer refreshTimer_;
  bool refreshInFlight_ = false;
  // The keychain refused the token: it lives in memory for this run only.
  bool memoryOnly_ = false;
};

}  // namespace app
