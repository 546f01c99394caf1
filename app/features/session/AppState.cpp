/*
 * Loads a signed-in user's initial data, hands it to the settings, feature flag, team and library
 * holders, and takes it down again at sign-out. getInitialData() checks the token, then either
 * shows a cached copy at once and refreshes it from the network behind it, or waits for the
 * network; both ways go through applyInitialData(). Foreground and background loads share status_
 * and hasInitialData_, and changed() follows when they move. The work runs in coroutines during
 * which this object can be destroyed, hence the QPointer tests after waits. setViewProviders() has
 * to come before a load can apply anything.
 */
#include "features/session/AppState.h"

#include "features/library/LibraryProvider.h"
#include "features/recording/InterruptedRecordingRecovery.h"
#include "features/settings/SettingsProvider.h"
#include "features/tags/FeatureFlagsProvider.h"
#include "features/team/TeamProvider.h"
#include "services/AnalyticsService.h"
#include "services/ApiClient.h"
#include "services/ApiException.h"
#include "services/AppException.h"
#include "services/AuthService.h"
#include "services/NativeUploadService.h"
#include "services/Preferences.h"
#include "services/SentryService.h"
#include "services/StartupCacheService.h"
#include "utils/Clock.h"
#include "utils/Logger.h"

#include <stdexcept>

namespace app {
namespace {

// A function-local static is built on first use, so logging does not depend on the order in which
// globals of different files are initialised.
const Logger& logger() {
  static const Logger instance(QStringLiteral("AppState"));
  return instance;
}

const QString kRecents = QStringLiteral("recents");

// The handlers catch std::exception, so the casts look for the app's own failure types behind it.
// RequestFailure is tried first and wins for an error that is both; other errors give what(), read
// as UTF-8.
QString describe(const std::exception& e) {
  if (const auto* failure = dynamic_cast<const RequestFailure*>(&e)) return failure->describe();
  if (const auto* failure = dynamic_cast<const AppException*>(&e)) return failure->printed();
  return QString::fromUtf8(e.what());
}

// Turns a service pointer into a reference during construction, so the members made from it need
// no null tests later.
template <typename T>
T& required(T* pointer, const char* what) {
  if (!pointer) throw std::invalid_argument(what);
  return *pointer;
}

// Turns an empty id into none, so later tests need to look only at the optional.
std::optional<QString> nonEmpty(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  return text;
}

}  // namespace

// Members are initialised in the order AppState.h declares them, not in the order listed here:
// preferences_ must stay declared before startupCache_, which is built from it. A null service
// raises std::invalid_argument before anything is connected; only recovery may be null.
AppState::AppState(LibraryProvider& library, FeatureFlagsProvider& featureFlags, Services services, QObject* parent)
    : QObject(parent),
      library_(library),
      featureFlags_(featureFlags),
      api_(required(services.apiClient, "AppState needs an ApiClient")),
      auth_(required(services.auth, "AppState needs an AuthService")),
      nativeUpload_(required(services.nativeUpload, "AppState needs a NativeUploadService")),
      analytics_(required(services.analytics, "AppState needs an AnalyticsService")),
      recovery_(services.recovery),
      preferences_(required(services.preferences, "AppState needs the preferences")),
      startupCache_(preferences_) {
  // Token saved, refreshed or cleared: the home switch looks again.
  connect(&api_, &ApiClient::changed, this, &AppState::changed);
  api_.onTokenRefreshed = [this](const QString&) {
    logger().info(QStringLiteral("🔄 Token refreshed — syncing native upload layer"));
    // A QCoro task starts running when it is called and goes on after its handle is dropped, so
    // this plain callback can start one without waiting.
    auto update = nativeUpload_.updateAuthToken();  // not awaited
    Q_UNUSED(update);
  };
}

// The callback captures this object, and ApiClient is held only by reference, so it may live
// longer. Left in place, the callback would then run on a destroyed object. The signal connection
// needs no such step: Qt drops it with the receiver.
AppState::~AppState() { api_.onTokenRefreshed = nullptr; }

// Both are kept as QPointer, so they read as null once the view tree destroys them, and the users
// of these members test for that.
void AppState::setViewProviders(SettingsProvider* settings, TeamProvider* teams) {
  settings_ = settings;
  teams_ = teams;
}

void AppState::setDeepLinkProcessing(bool processing) {
  if (isProcessingDeepLink_ == processing) return;
  isProcessingDeepLink_ = processing;
  emit changed();
}

QCoro::Task<bool> AppState::getInitialData(bool forceRefresh) {
  // Answers true without waiting for the load under way. A background refresh counts as neither
  // case: by then the flag is released and status is succeeded, so a new call starts its own load.
  if (status_ == RequestStatus::pending || foregroundLoad_) {
    logger().fine(QStringLiteral("🔄 Skipping fetch - already in progress"));
    co_return true;
  }
  QPointer<AppState> self(this);
  foregroundLoad_ = true;
  // Lowers the flag on every way out, early returns and exceptions included. It refers to self,
  // which is declared earlier and so is destroyed later, and skips the write when the object is
  // gone.
  struct Release {
    QPointer<AppState>& state;
    ~Release() {
      if (state) state->foregroundLoad_ = false;
    }
  } release{self};

  auto tokenCheck = api_.initializeToken();
  const bool hasToken = co_await tokenCheck;
  if (!self) co_return false;
  if (!hasToken) {
    logger().warning(QStringLiteral("❌ No token available"));
    status_ = RequestStatus::failed;
    emit changed();
    co_return false;
  }
  logger().info(QStringLiteral("📱 Platform check: desktop, native upload available"));

  std::optional<InitialDataResponse> cached;
  // A forced refresh never reads the cache, so cacheApplied stays false and the load takes the
  // network path.
  if (!forceRefresh) {
    auto read = readCachedInitialData();
    cached = co_await read;
    if (!self) co_return false;
  }

  std::optional<QString> cachedTeamId;
  bool cacheApplied = false;
  if (cached) {
    // Applying can fail (a selected team missing from the cached list): the network path then decides.
    std::optional<QString> applyError;
    try {
      auto apply = applyInitialData(*cached);
      cachedTeamId = co_await apply;
      cacheApplied = true;
    } catch (const std::exception& e) {
      // Only the text is kept here; the code below decides once the object is known to be alive.
      // Whatever the cached copy had already set is set again when the network answer is applied.
      applyError = describe(e);
    }
    if (!self) co_return false;
    if (applyError) logger().warning(QStringLiteral("⚠️ Failed to apply cached initial data - loading from the network"), applyError);
  }

  // The runner's upload layer is configured with every load, once its answer
  // is in: the library's first frame never waits for the runner, which
  // answers only once its own services have started.
  if (!cacheApplied) {
    // Pending from here: the token answered and a load from the network is under way.
    status_ = RequestStatus::pending;
    emit changed();
    auto load = networkLoad();
    const std::optional<QString> teamId = co_await load;
    if (!self) co_return false;
    if (teamId) refreshRecents(teamId, false);
    auto configure = configureNativeUpload();
    co_await configure;
    if (!self) co_return false;
    // The uploader is configured with or without a team, but without one the caller gets false and
    // recovery does not start.
    if (!teamId) co_return false;
  } else {
    // The cached copy counts as a full load: the home switch can move on before the network has
    // answered.
    hasInitialData_ = true;
    status_ = RequestStatus::succeeded;
    emit changed();
    auto hydrate = hydrateRecents(cachedTeamId);
    const bool hydrated = co_await hydrate;
    if (!self) co_return false;
    // Silent only when cached rows are already there to look at. With nothing hydrated, this is an
    // ordinary visible fetch.
    refreshRecents(cachedTeamId, hydrated);
    // After the library's first frame: the configuration call holds the main thread.
    auto frame = Clock::current().sleep(std::chrono::milliseconds(0));
    co_await frame;
    if (!self) co_return false;
    auto configure = configureNativeUpload();
    co_await configure;
    if (!self) co_return false;
    auto refresh = backgroundLoad();  // runs on by itself
    Q_UNUSED(refresh);
  }
  startRecovery();
  co_return true;
}

// Refreshes what a cached start has shown. With hasInitialData_ already set, a failure other than
// a 401 leaves status as it is, so the cached data stays up. On success the recents are fetched a
// second time, now for the team the network named.
QCoro::Task<> AppState::backgroundLoad() {
  QPointer<AppState> self(this);
  auto load = networkLoad();
  const std::optional<QString> teamId = co_await load;
  if (self && teamId) refreshRecents(teamId, true);
}

// Failure is only logged, whether configure() raises or answers false, so a load never fails
// because of the uploader. After the handler only locals and the logger are used, so no further
// test of self is needed.
QCoro::Task<> AppState::configureNativeUpload() {
  logger().info(QStringLiteral("📱 Attempting to configure native background upload..."));
  QPointer<AppState> self(this);
  std::optional<QString> error;
  try {
    auto configure = nativeUpload_.configure();
    const bool configured = co_await configure;
    if (!self) co_return;
    if (configured) {
      logger().info(QStringLiteral("📱 Native background upload configured successfully"));
    } else {
      logger().warning(QStringLiteral("📱 Native upload configuration returned false"));
    }
  } catch (const std::exception& e) {
    error = describe(e);
  }
  if (error) {
    logger().warning(QStringLiteral("📱 Failed to configure native upload: ") + *error);
  }
}

// Looks the copy up under the user id taken from the current token. A copy that cannot be decoded
// counts as none, which sends the load to the network.
QCoro::Task<std::optional<InitialDataResponse>> AppState::readCachedInitialData() {
  const std::optional<QString> userId = api_.extractUserIdFromToken();
  auto read = startupCache_.getInitialData(userId);
  const std::optional<QJsonObject> map = co_await read;
  if (!map) co_return std::nullopt;
  try {
    co_return InitialDataResponse::fromJson(*map);
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("⚠️ Failed to decode cached initial data"), describe(e));
    co_return std::nullopt;
  }
}

// Raises none of the std::exception errors of fetching or applying: they become a status and an
// empty answer. The success path sets the flags only after applying, so a failed apply does not
// count as loaded data.
QCoro::Task<std::optional<QString>> AppState::networkLoad() {
  logger().info(QStringLiteral("🔄 Fetching app data..."));
  QPointer<AppState> self(this);
  std::optional<ApiException> apiError;
  std::optional<QString> otherError;
  try {
    auto fetch = auth_.fetchInitialData();
    const InitialDataResponse data = co_await fetch;
    if (!self) co_return std::nullopt;
    // Started before applying, so the answer is cached even if applying it fails. The arguments
    // are taken by value because the write can outlast this call and its data.
    auto cache = cacheAfterFrame(data.raw, nonEmpty(data.user.id));  // runs on by itself
    Q_UNUSED(cache);
    auto apply = applyInitialData(data);
    const std::optional<QString> teamId = co_await apply;
    if (!self) co_return std::nullopt;
    hasInitialData_ = true;
    status_ = RequestStatus::succeeded;
    emit changed();
    co_return teamId;
  } catch (const ApiException& e) {
    // Copied out of the handler because C++ does not allow co_await inside one, and the 401 branch
    // has to wait for clearToken(). An ApiException raised while applying lands here too.
    apiError = e;
  } catch (const std::exception& e) {
    otherError = describe(e);
  }
  if (!self) co_return std::nullopt;

  if (apiError) {
    const QString status = apiError->statusCode() ? QString::number(*apiError->statusCode()) : QStringLiteral("null");
    logger().warning(QStringLiteral("⚠️ Failed to fetch app data: %1 (status: %2)").arg(apiError->message(), status));
    // A missing status code never equals 401, so a failure without one, such as no status at all,
    // keeps the session.
    if (apiError->statusCode() == 401) {
      logger().info(QStringLiteral("🔒 Received 401 - clearing token and logging out"));
      // This is ApiClient's clearToken(), not the sign-out below: this branch does not itself
      // reset the library, settings or start-up cache.
      auto clear = api_.clearToken();
      co_await clear;
      if (!self) co_return std::nullopt;
      hasInitialData_ = false;
      sessionExpired_ = true;
      status_ = RequestStatus::failed;
    } else if (!hasInitialData_) {
      logger().warning(QStringLiteral("⚠️ Non-auth error during initial load - marking failed but keeping session"));
      status_ = RequestStatus::failed;
    }
  } else {
    logger().severe(QStringLiteral("❌ Error fetching app data"), otherError);
    if (!hasInitialData_) {
      logger().warning(QStringLiteral("⚠️ Non-API error during initial load - marking failed but keeping session"));
      status_ = RequestStatus::failed;
    }
  }
  emit changed();
  co_return std::nullopt;
}

QCoro::Task<> AppState::cacheAfterFrame(QJsonObject raw, std::optional<QString> userId) {
  QPointer<AppState> self(this);
  auto frame = Clock::current().sleep(std::chrono::milliseconds(0));
  // Even a sleep of zero hands control back, so networkLoad() goes on to apply the data before the
  // write. startupCache_ is a member, so self must be tested before it is used.
  co_await frame;
  // Signed out meanwhile: the user's data is not left behind.
  if (!self || !api_.token()) co_return;
  auto save = startupCache_.saveInitialData(std::move(raw), std::move(userId));
  co_await save;
}

// Unlike networkLoad(), waits for the cache write before answering, and leaves errors to
// refreshAndCacheInitialData().
QCoro::Task<InitialDataResponse> AppState::fetchAndCache() {
  auto fetch = auth_.fetchInitialData();
  const InitialDataResponse data = co_await fetch;
  // The answer's "data" as received, under its user.
  const QJsonObject raw = data.raw;
  const std::optional<QString> userId = nonEmpty(data.user.id);
  auto save = startupCache_.saveInitialData(raw, userId);
  co_await save;
  co_return data;
}

// Takes the data by value, since the caller's copy need not last across the waits. Settings and
// feature flags come first, folders last, after the team is selected.
QCoro::Task<std::optional<QString>> AppState::applyInitialData(InitialDataResponse data) {
  QPointer<SettingsProvider> settings = settings_;
  QPointer<TeamProvider> teams = teams_;
  if (!settings || !teams) {
    logger().warning(QStringLiteral("⚠️ Cannot apply initial data without navigator context"));
    co_return std::nullopt;
  }
  QPointer<AppState> self(this);
  settings->setUserSettings(data.user);
  featureFlags_.initWithTags(data.user.tags);
  if (!data.user.id.isEmpty()) {
    const UserSettings& user = data.user;
    auto setUser = SentryService::setUser(user.email, user.id, user.name);
    co_await setUser;
  }
  // The list goes in before the selection, because selecting a team that is not in it can fail.
  teams->setTeams(data.team.teams);
  std::optional<QString> selectedTeamId;
  if (data.team.selectedTeam) selectedTeamId = nonEmpty(data.team.selectedTeam->teamId);
  if (selectedTeamId) {
    auto select = teams->setSelectedTeamspace(*selectedTeamId);
    co_await select;
  }
  // The selection may have waited long enough for this object or the view tree to go.
  if (!self || !teams) co_return std::nullopt;
  library_.setFolders(data.folders);
  // The provider's own selection wins over the id in the answer. If the answer names no team but
  // the provider has one selected, that one is returned and its recents are loaded.
  if (teams->selectedTeam()) co_return teams->selectedTeam()->teamId;
  co_return selectedTeamId;
}

// Tries the fresh cache first and the stale one only when that gives nothing. The answer decides
// whether the following refresh is silent.
QCoro::Task<bool> AppState::hydrateRecents(std::optional<QString> teamId) {
  if (!teamId) co_return false;
  auto fresh = library_.hydrateRecentsFromCache(*teamId);
  if (co_await fresh) co_return true;
  auto stale = library_.hydrateRecentsFromStaleCache(*teamId);
  const bool hydrated = co_await stale;
  co_return hydrated;
}

void AppState::refreshRecents(const std::optional<QString>& teamId, bool silent) {
  if (!teamId) return;
  LibraryProvider::FetchOptions options;
  options.forceRefresh = true;
  options.page = 1;
  options.silent = silent;
  auto fetch = library_.fetchFiles(*teamId, kRecents, options);  // not awaited
  Q_UNUSED(fetch);
}

void AppState::startRecovery() {
  auto recovery = _autoRecoverInterruptedRecordings();  // not awaited
  Q_UNUSED(recovery);
}

// Nobody waits for this task, so a failure is logged here instead of being passed on.
QCoro::Task<> AppState::_autoRecoverInterruptedRecordings() {
  if (!recovery_) {
    logger().fine(QStringLiteral("No recovery of interrupted recordings on this build"));
    co_return;
  }
  try {
    auto recover = recovery_->autoRecoverInterruptedRecordings();
    co_await recover;
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("⚠️ Recovery of interrupted recordings failed"), describe(e));
  }
}

// The cache is written before the data is applied, so false can also mean that the new copy is
// stored but could not be applied. Listeners hear changed() only after success.
QCoro::Task<bool> AppState::refreshAndCacheInitialData() {
  logger().info(QStringLiteral("🔄 Refreshing initial data and updating startup cache..."));
  QPointer<AppState> self(this);
  std::optional<QString> error;
  try {
    auto fetch = fetchAndCache();
    const InitialDataResponse data = co_await fetch;
    if (!self) co_return false;
    auto apply = applyInitialData(data);
    co_await apply;
    if (!self) co_return false;
  } catch (const std::exception& e) {
    error = describe(e);
  }
  if (error) {
    logger().warning(QStringLiteral("⚠️ Failed to refresh initial data cache - will retry on next startup"), error);
    co_return false;
  }
  logger().info(QStringLiteral("✅ Initial data cache updated successfully"));
  emit changed();
  co_return true;
}

// The token goes first: a cache write still waiting in cacheAfterFrame() tests for it and gives up
// when there is none.
QCoro::Task<> AppState::clearToken() {
  QPointer<AppState> self(this);
  auto clear = api_.clearToken();
  co_await clear;
  auto reset = analytics_.reset();
  co_await reset;
  auto clearCache = startupCache_.clearAll();
  co_await clearCache;
  preferences_.remove(QString::fromLatin1(TeamProvider::kCachedTeamIdKey));
  auto clearNative = nativeUpload_.clearConfiguration();
  co_await clearNative;
  if (!self) co_return;
  library_.clearData();
  // Sign-out can come before the view providers are set or after they are destroyed.
  if (settings_) settings_->reset();
  featureFlags_.reset();
  // With this lowered, the next load that fails marks status as failed again instead of leaving
  // it.
  hasInitialData_ = false;
  emit changed();
  logger().info(QStringLiteral("🚪 User logged out - session cleared"));
}

QCoro::Task<> AppState::updateToken(QString token) {
  QPointer<AppState> self(this);
  sessionExpired_ = false;
  auto save = api_.saveToken(token);
  co_await save;
  if (!self) co_return;
  // Not forced, so a cached copy for the same user can show at once. The result is dropped:
  // callers read the outcome from status(). If a load is already under way, this returns without
  // starting another.
  auto load = getInitialData(false);
  co_await load;
  if (self) logger().info(QStringLiteral("🔐 Authentication token updated"));
}

}  // namespace app
