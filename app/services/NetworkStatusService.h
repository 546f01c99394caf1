#pragma once

#include "utils/Clock.h"

#include "services/ConnectivityKind.h"
#include "services/NetworkStatus.h"
#include "services/RequestFailure.h"
#include "utils/ClockTimer.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <optional>

namespace app {

class ApiClient;
class Connectivity;

// Tells the app whether the service can be reached: by the system's
// connectivity report, a health request to the API and, when that cannot
// connect, a probe of a public web page. Reacts to the API client's failed
// and successful calls, retries every 15 s while not online, and emits
// changed() on every change of status. Checks never throw.
class NetworkStatusService : public QObject {
  Q_OBJECT

 public:
  // The app-wide instance on the app-wide ApiClient and the system's
  // connectivity, probing internetProbeUrlSetting(); built on first use.
  static NetworkStatusService& instance();

  // Registers the hooks of `apiClient`; no check runs until setApiBaseUrl,
  // checkStatus or a connectivity change.
  NetworkStatusService(ApiClient& apiClient, Connectivity& connectivity, QString internetProbeUrl,
                       QObject* parent = nullptr);
  ~NetworkStatusService() override;

  // The page the internet probe fetches: the environment variable
  // INTERNET_PROBE_URL when set and not empty, else a public page that any
  // working internet connection reaches.
  static QString internetProbeUrlSetting();

  NetworkStatus status() const { return status_; }
  const std::optional<QString>& apiBaseUrl() const { return apiBaseUrl_; }
  // The base with every "/v2" made "/v1", then "/misc/healthcheck"; empty without a base.
  QString healthEndpoint() const;
  bool isRetryTimerActive() const { return retryTimer_.isActive(); }

  QCoro::Task<> setApiBaseUrl(QString url);
  QCoro::Task<> checkStatus();
  // Stops the timers, the subscription and the hooks; later checks do nothing.
  void dispose();

  static constexpr std::chrono::milliseconds kDebounce{500};
  static constexpr std::chrono::seconds kReactiveFloor{5};
  static constexpr std::chrono::seconds kRetryInterval{15};
  static constexpr std::chrono::seconds kHealthTimeout{10};
  static constexpr std::chrono::seconds kProbeTimeout{5};

 signals:
  void changed();

 private:
  void onApiError(const RequestFailure& failure);
  void onApiSuccess();
  void onConnectivityChanged(const QList<ConnectivityKind>& report);
  QCoro::Task<> runReactiveCheck();
  // Offline when not connected, else the health check; errors give offline.
  QCoro::Task<> checkHealthIfConnected(QString errorLine);
  QList<ConnectivityKind> connectivityReport() const;
  QCoro::Task<> checkServerHealth();
  QCoro::Task<> connectivityStep();
  QCoro::Task<bool> verifyInternetAccess();
  void updateStatus(NetworkStatus next);
  void startRetryTimer();
  void stopRetryTimer();

  ApiClient& apiClient_;
  QPointer<Connectivity> connectivity_;
  QString internetProbeUrl_;
  Clock& clock_;
  NetworkStatus status_ = NetworkStatus::checking;
  std::optional<QString> apiBaseUrl_;
  ClockTimer debounceTimer_;
  std::optional<QDateTime> lastReactiveCheck_;
  ClockTimer retryTimer_;
  bool disposed_ = false;
};

}  // namespace app
