/*
 * Works out one reachability status from connectivity reports, API call outcomes, a repeating
 * timer and direct calls. A check goes in stages: the connectivity report, then a GET of the
 * health endpoint, then a probe of a public page if that GET fails to get through, which tells a
 * dead network from a dead service. Results go through updateStatus, which runs the retry timer
 * and emits changed(). The object may be deleted or disposed during a co_await, so code that
 * touches it afterwards tests a QPointer and disposed_ first.
 */
#include "services/NetworkStatusService.h"

#include "services/ApiClient.h"
#include "services/ApiHttpClient.h"
#include "services/Connectivity.h"
#include "services/SystemConnectivity.h"
#include "utils/Clock.h"
#include "utils/Logger.h"

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("NetworkStatusService"));
  return instance;
}

const QString kDefaultInternetProbeUrl = QStringLiteral("https://example.com/");

bool isSuccess(int status) { return status >= 200 && status <= 299; }

// GET accepting any status. A client of its own for every request, owned by
// the request, so that a service that goes away mid-check leaves nothing dangling.
QCoro::Task<ApiResponse> getAnyStatus(QString url, std::chrono::milliseconds timeout) {
  ApiHttpClient client{QString()};
  ApiRequest request;
  request.path = std::move(url);
  request.timeout = timeout;
  try {
    auto fetch = client.fetch(std::move(request));
    ApiResponse response = co_await fetch;
    co_return response;
  } catch (const RequestFailure& failure) {
    // A failure that carries no response goes on to the caller, which sorts it by kind.
    if (!failure.response()) throw;
    // An answer whose body does not read is an answer all the same.
    co_return *failure.response();
  }
}

}  // namespace

NetworkStatusService& NetworkStatusService::instance() {
  // Both live until the process ends.
  static auto* connectivity = new SystemConnectivity();
  // Never deleted, so no destructor runs at process exit, when the API client might already be
  // gone.
  static auto* service = new NetworkStatusService(ApiClient::instance(), *connectivity, internetProbeUrlSetting());
  return *service;
}

NetworkStatusService::NetworkStatusService(ApiClient& apiClient, Connectivity& connectivity, QString internetProbeUrl,
                                           QObject* parent)
    : QObject(parent),
      apiClient_(apiClient),
      connectivity_(&connectivity),
      internetProbeUrl_(std::move(internetProbeUrl)),
      clock_(Clock::current()) {
  connect(&connectivity, &Connectivity::connectivityChanged, this, &NetworkStatusService::onConnectivityChanged);
  // Each hook is a single slot holding a raw this: a second service on the same client would
  // replace it, and dispose() must clear it before this object goes.
  apiClient_.onApiError = [this](const RequestFailure& failure) { onApiError(failure); };
  apiClient_.onApiSuccess = [this] { onApiSuccess(); };
  logger().info(QStringLiteral("✅ Registered reactive error handlers with ApiClient"));
}

NetworkStatusService::~NetworkStatusService() { dispose(); }

QString NetworkStatusService::internetProbeUrlSetting() {
  const QString url = qEnvironmentVariable("INTERNET_PROBE_URL");
  return url.isEmpty() ? kDefaultInternetProbeUrl : url;
}

QString NetworkStatusService::healthEndpoint() const {
  if (!apiBaseUrl_) return QString();
  // Works on a copy, as replace() edits in place and apiBaseUrl_ must keep its own version. A base
  // ending in "/api/v2" gives "/api/v1/misc/healthcheck".
  return QString(*apiBaseUrl_).replace(QStringLiteral("/v2"), QStringLiteral("/v1")) +
         QStringLiteral("/misc/healthcheck");
}

QCoro::Task<> NetworkStatusService::setApiBaseUrl(QString url) {
  // Stored before the check starts, because checkServerHealth reads it through healthEndpoint().
  apiBaseUrl_ = url;
  logger().info(QStringLiteral("API base URL set to: ") + url);
  auto check = checkStatus();
  co_await check;
}

QCoro::Task<> NetworkStatusService::checkStatus() {
  if (disposed_) co_return;
  logger().info(QStringLiteral("Manually checking network status"));
  auto check = checkHealthIfConnected(QStringLiteral("Error checking status: "));
  co_await check;
}

QList<ConnectivityKind> NetworkStatusService::connectivityReport() const {
  // The QPointer turns null if the connectivity object is destroyed first; the report is then a
  // single unknown entry.
  return connectivity_ ? connectivity_->checkConnectivity() : QList<ConnectivityKind>{ConnectivityKind::unknown};
}

QCoro::Task<> NetworkStatusService::checkHealthIfConnected(QString errorLine) {
  QPointer<NetworkStatusService> alive(this);
  try {
    if (!isConnected(connectivityReport())) {
      updateStatus(NetworkStatus::offline);
      co_return;
    }
    auto health = checkServerHealth();
    co_await health;
  } catch (const std::exception& error) {
    // The order matters: disposed_ may be read only once alive has shown that the object still
    // exists.
    if (!alive || disposed_) co_return;
    logger().severe(errorLine + QString::fromUtf8(error.what()));
    updateStatus(NetworkStatus::offline);
  }
}

QCoro::Task<> NetworkStatusService::checkServerHealth() {
  const QString endpoint = healthEndpoint();
  // Without a base URL the status stays as it was, even if that is checking.
  if (endpoint.isEmpty()) {
    logger().warning(QStringLiteral("Cannot check server health: API base URL not set"));
    co_return;
  }
  logger().info(QStringLiteral("Checking server health at: ") + endpoint);
  QPointer<NetworkStatusService> alive(this);
  std::optional<ApiResponse> answer;
  // C++ does not allow co_await inside a catch block, so the failure is copied out and the
  // follow-up step is awaited after the try.
  std::optional<RequestFailure> failure;
  try {
    auto request = getAnyStatus(endpoint, kHealthTimeout);
    ApiResponse response = co_await request;
    answer = std::move(response);
  } catch (const RequestFailure& error) {
    failure = error;
  } catch (const std::exception& error) {
    if (!alive || disposed_) co_return;
    logger().severe(QStringLiteral("Unexpected error during server health check: ") + QString::fromUtf8(error.what()));
    updateStatus(NetworkStatus::serverDown);
    co_return;
  }
  if (!alive || disposed_) co_return;

  if (answer) {
    // Only 200 to 299 means online here: a 404 from the health endpoint gives serverDown just as a
    // 500 does.
    if (isSuccess(answer->statusCode)) {
      logger().info(QStringLiteral("Server health check passed: %1").arg(answer->statusCode));
      updateStatus(NetworkStatus::online);
    } else {
      logger().warning(QStringLiteral("Server health check failed with status: %1").arg(answer->statusCode));
      updateStatus(NetworkStatus::serverDown);
    }
    co_return;
  }

  // With no answer, failure is set: the other catch has already returned.
  logger().warning(QStringLiteral("Server health check error: %1 - %2")
                       .arg(RequestFailure::kindName(failure->kind()), failure->message()));
  switch (failure->kind()) {
    case RequestFailure::Kind::badResponse: {
      const auto& response = failure->response();
      updateStatus(response && response->statusCode >= 500 ? NetworkStatus::serverDown : NetworkStatus::online);
      co_return;
    }
    // A cancelled request says nothing about the service, so the status is left alone.
    case RequestFailure::Kind::cancelled:
      co_return;
    default: {
      auto step = connectivityStep();
      co_await step;
    }
  }
}

QCoro::Task<> NetworkStatusService::connectivityStep() {
  QPointer<NetworkStatusService> alive(this);
  try {
    // The report is read again because the network may have dropped while the health request was
    // waiting, which can take up to kHealthTimeout.
    if (!isConnected(connectivityReport())) {
      updateStatus(NetworkStatus::offline);
      co_return;
    }
    auto probe = verifyInternetAccess();
    const bool reachable = co_await probe;
    if (!alive || disposed_) co_return;
    // The internet answers but the service does not: the service is down.
    updateStatus(reachable ? NetworkStatus::serverDown : NetworkStatus::offline);
  } catch (const std::exception& error) {
    if (!alive || disposed_) co_return;
    logger().severe(QStringLiteral("Error checking connectivity: ") + QString::fromUtf8(error.what()));
    updateStatus(NetworkStatus::offline);
  }
}

QCoro::Task<bool> NetworkStatusService::verifyInternetAccess() {
  try {
    auto request = getAnyStatus(internetProbeUrl_, kProbeTimeout);
    const ApiResponse answer = co_await request;
    // The page's own health does not matter, only that a reply came through: 404 counts as
    // reachable, 503 does not. No member is used after the await, so no alive test is needed.
    co_return answer.statusCode < 500;
  } catch (const std::exception& error) {
    logger().fine(QStringLiteral("Internet access verification failed: ") + QString::fromUtf8(error.what()));
    co_return false;
  }
}

void NetworkStatusService::onConnectivityChanged(const QList<ConnectivityKind>& report) {
  if (disposed_) return;
  logger().info(QStringLiteral("Connectivity changed: ") + describe(report));
  if (isConnected(report)) {
    // Not awaited: a QCoro task starts at once and runs on after its handle is dropped. The
    // signalled report has already answered the first stage, so the check begins at the health
    // request.
    checkServerHealth();
  } else {
    updateStatus(NetworkStatus::offline);
  }
}

void NetworkStatusService::onApiError(const RequestFailure& failure) {
  if (disposed_) return;
  const QString kind = RequestFailure::kindName(failure.kind());
  logger().info(QStringLiteral("API error received: %1 - %2").arg(kind, failure.uri().toString()));
  const auto& response = failure.response();
  // An answer below 500 shows that the service is up: a 401 is ignored here, while a 502 or a
  // failure to connect leads to a check.
  const bool clientSide = failure.kind() == RequestFailure::Kind::badResponse && (!response || response->statusCode < 500);
  if (failure.kind() == RequestFailure::Kind::cancelled || clientSide) {
    logger().fine(QStringLiteral("Error is not server-related, ignoring: ") + kind);
    return;
  }
  // A burst of failures runs one check, 500 ms after the last of them.
  debounceTimer_ = clock_.singleShot(kDebounce, [this] { runReactiveCheck(); });
}

QCoro::Task<> NetworkStatusService::runReactiveCheck() {
  const QDateTime now = clock_.now();
  // The floor applies to checks started by API errors only. After one at 0 s, another at 3 s is
  // dropped, not postponed, and one at 5 s runs. A dropped check leaves the time stamp as it was.
  if (lastReactiveCheck_ && lastReactiveCheck_->msecsTo(now) < std::chrono::milliseconds(kReactiveFloor).count()) {
    logger().fine(QStringLiteral("Skipping health check - last check was %1s ago").arg(lastReactiveCheck_->secsTo(now)));
    co_return;
  }
  // Stamped at the start, so the floor is measured from start to start. The health request may
  // take longer than the floor, so two checks can overlap.
  lastReactiveCheck_ = now;
  logger().info(QStringLiteral("🔍 Reactive health check triggered by API error"));
  auto check = checkHealthIfConnected(QStringLiteral("Error checking status: "));
  co_await check;
}

void NetworkStatusService::onApiSuccess() {
  if (disposed_) return;
  // Runs after successful API calls, so it leaves early when there is nothing to correct. In
  // checking, a success changes nothing; the first result is left to the checks.
  if (status_ != NetworkStatus::serverDown && status_ != NetworkStatus::offline) return;
  logger().info(QStringLiteral("✅ API success detected - server is back online"));
  updateStatus(NetworkStatus::online);
}

void NetworkStatusService::updateStatus(NetworkStatus next) {
  // Repeated results stop here, so a retry that finds the service still down neither restarts the
  // timer nor emits changed().
  if (next == status_) return;
  const NetworkStatus previous = status_;
  status_ = next;
  logger().info(QStringLiteral("Network status changed: %1 → %2").arg(valueName(previous), valueName(next)));
  if (next == NetworkStatus::online) {
    stopRetryTimer();
  } else if (next == NetworkStatus::offline || next == NetworkStatus::serverDown) {
    startRetryTimer();
  }
  // Comes last so that slots see the new status with the retry timer already started or stopped.
  emit changed();
}

void NetworkStatusService::startRetryTimer() {
  retryTimer_ = clock_.repeating(kRetryInterval, [this] {
    logger().info(QStringLiteral("🔄 Periodic retry check (status: %1)").arg(valueName(status_)));
    // Not awaited. The timer keeps repeating by itself until the status becomes online or
    // dispose() cancels it, so a failed check has nothing to rearm.
    checkStatus();
  });
  logger().info(QStringLiteral("✅ Started periodic retry timer (every 15s)"));
}

void NetworkStatusService::stopRetryTimer() {
  // Going straight from checking to online finds no timer running, and then nothing is logged.
  if (!retryTimer_.isActive()) return;
  retryTimer_.cancel();
  logger().info(QStringLiteral("🛑 Stopped periodic retry timer"));
}

void NetworkStatusService::dispose() {
  if (disposed_) return;
  // Set before the rest, so that a check still suspended in a request gives up when it resumes. It
  // also makes the destructor's call harmless after an explicit dispose().
  disposed_ = true;
  logger().info(QStringLiteral("Disposing NetworkStatusService"));
  if (connectivity_) disconnect(connectivity_, nullptr, this, nullptr);
  debounceTimer_.cancel();
  retryTimer_.cancel();
  apiClient_.onApiError = nullptr;
  apiClient_.onApiSuccess = nullptr;
}

}  // namespace app
