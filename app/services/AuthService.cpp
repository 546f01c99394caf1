/*
 * Signs users in by password or through the browser, and sends a few account and team requests.
 * The REST calls share one pattern: await the answer, check its status, log, and turn an unusable
 * answer into an exception. The browser sign-in builds a page address with a one-time state, hands
 * it to a WebAuthSession, waits for the callback and takes the token out of it. pending_ refers to
 * the latest such session, so that a newer sign-in or the destructor can cancel it.
 */
#include "services/AuthService.h"

#include "config.h"
#include "services/ApiClient.h"
#include "services/ApiException.h"
#include "services/AppException.h"
#include "services/AuthCallbackRelay.h"
#include "services/UrlLauncher.h"
#include "services/WebAuthSession.h"
#include "utils/Logger.h"

#include <QJsonDocument>
#include <QUrlQuery>

#include <memory>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("AuthService"));
  return instance;
}

// QJsonDocument holds only an object or an array, so plain values are turned into text separately.
// Null and undefined both become "null".
QString compact(const QJsonValue& value) {
  if (value.isObject()) return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
  if (value.isArray()) return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
  if (value.isString()) return value.toString();
  return value.isNull() || value.isUndefined() ? QStringLiteral("null") : value.toVariant().toString();
}

// A team id comes from the service: as one path segment it cannot reach another route.
QString teamSettingsPath(const QString& teamId) {
  // Slashes and question marks are encoded too: "a/b?c" gives /team/a%2Fb%3Fc/settings.
  return QStringLiteral("/team/") + QString::fromLatin1(QUrl::toPercentEncoding(teamId)) + QStringLiteral("/settings");
}

// An answer of a shape the sign-in does not know.
struct ShapeFault : std::exception {
  // Thrown and caught inside signIn(), whose last handler replaces it with a general AppException
  // for the user.
  const char* what() const noexcept override { return "unexpected sign-in answer"; }
};

QString describe(const std::exception& e) {
  // A RequestFailure has its own description, which is preferred to what() for the log.
  if (const auto* failure = dynamic_cast<const RequestFailure*>(&e)) return failure->describe();
  return QString::fromUtf8(e.what());
}

}  // namespace

AuthService::AuthService(ApiClient& client, UrlLauncher& launcher, AuthCallbackRelay& callbacks)
    : client_(client), launcher_(launcher), callbacks_(callbacks) {}

AuthService::~AuthService() {
  // The session is owned by the coroutine frame of launchAuthUrl2(), so it is cancelled here, not
  // deleted.
  if (pending_) pending_->cancel(QStringLiteral("Sign-in service closed"));
}

QCoro::Task<InitialDataResponse> AuthService::fetchInitialData() {
  logger().fine(QStringLiteral("📥 Fetching initial data"));
  try {
    const QString path = QStringLiteral("/init");
    auto call = client_.get(path);
    const ApiResponse response = co_await call;
    // The HTTP client treats every status as an answer, so an error status does not throw by
    // itself and must be checked here.
    if (response.statusCode != 200) {
      logger().warning(QStringLiteral("⚠️ Failed to fetch initial data: %1").arg(response.statusCode));
      throw ApiException(QStringLiteral("Failed to fetch initial data"), response.statusCode);
    }
    logger().fine(QStringLiteral("✅ Initial data loaded successfully"));
    // toObject() gives an empty object when "data" is absent or of another type, so fromJson()
    // must cope with missing fields.
    co_return InitialDataResponse::fromJson(response.data.toObject().value(QStringLiteral("data")).toObject());
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("❌ Error fetching initial data"), describe(e));
    throw;
  }
}

// Ends with a non-empty token or an exception. An AppException carries text for the user, a
// RequestFailure passes through unchanged, and any other std::exception becomes the general
// "Failed to sign in". The parameters are taken by value, so they stay in the frame while the
// request is out.
QCoro::Task<QString> AuthService::signIn(QString email, QString password) {
  logger().fine(QStringLiteral("🔑 Attempting sign in"));
  bool refused = false;  // the service said no: a normal event, not a fault
  try {
    const QString path = QStringLiteral("/account/login");
    const QJsonValue body = QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    auto call = client_.post(path, body);
    const ApiResponse response = co_await call;
    const QJsonObject json = response.data.toObject();
    // Both are required: a 200 answer whose success is missing, or is 1 or "true" instead of the
    // boolean, counts as a refusal.
    if (response.statusCode == 200 && json.value(QStringLiteral("success")) == QJsonValue(true)) {
      const QJsonValue data = json.value(QStringLiteral("data"));
      if (!data.isObject()) throw ShapeFault();
      const QJsonValue token = data.toObject().value(QStringLiteral("token"));
      // A missing token gets its own message, while a token of another type is a shape fault and
      // ends in the general one.
      if (token.isNull() || token.isUndefined()) throw AppException(QStringLiteral("Failed to sign in: No token received"));
      if (!token.isString()) throw ShapeFault();
      // An empty token could never authorise a request.
      if (token.toString().isEmpty()) throw AppException(QStringLiteral("Failed to sign in: No token received"));
      logger().fine(QStringLiteral("✅ Sign in successful"));
      co_return token.toString();
    }
    const QJsonValue message = json.value(QStringLiteral("message"));
    const QString text = message.isString() ? message.toString() : QStringLiteral("Failed to sign in");
    logger().warning(QStringLiteral("⚠️ Error during sign in: ") + text);
    // Set before the throw, because the handler below catches this exception too and would log the
    // refusal a second time as severe.
    refused = true;
    throw AppException(text);
  } catch (const AppException& e) {
    if (!refused) logger().severe(QStringLiteral("❌ Error during sign in"), e.printed());
    throw;
  } catch (const RequestFailure& e) {
    // Kept apart from the next handler, which would hide from the caller that the request itself
    // failed.
    logger().severe(QStringLiteral("❌ Error during sign in"), e.describe());
    throw;
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("❌ Error during sign in"), QString::fromUtf8(e.what()));
    throw AppException(QStringLiteral("Failed to sign in"));
  }
}

QUrl AuthService::authUrlWithRedirect(const QUrl& page, const QString& redirect) {
  // The page's own parameters stay exactly as written.
  QStringList pairs;
  for (const QString& pair : page.query(QUrl::FullyEncoded).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
    // Compares the part before the first "=", so a bare "redirectUrl" without a value is dropped
    // as well.
    if (pair.section(QLatin1Char('='), 0, 0) == QLatin1String("redirectUrl")) continue;
    pairs << pair;
  }
  pairs << QStringLiteral("redirectUrl=") + QString::fromLatin1(QUrl::toPercentEncoding(redirect));
  QUrl url(page);
  url.setQuery(pairs.join(QLatin1Char('&')), QUrl::StrictMode);
  return url;
}

// Runs in three steps: prepare the address and session, open the browser, wait for the callback. A
// failure in the first step gives an empty result, one in the second throws an AppException, and a
// wait that ends without a token gives an empty result again.
QCoro::Task<std::optional<QString>> AuthService::launchAuthUrl2(SocialAuthProvider provider,
                                                                std::optional<QString> redirectUrl,
                                                                std::function<void()> onBrowserOpened) {
  // Declared outside the try block so that the session lives in the coroutine frame until the wait
  // is over.
  std::unique_ptr<WebAuthSession> session;
  QUrl authUrl;
  try {
    const QString page = Config::authBaseUrl1() + QStringLiteral("/auth/") + provider.value();
    logger().info(QStringLiteral("Starting auth session with URL: ") + page);
    const QString scheme = Config::callbackURLScheme();
    const QUrl plainRedirect(redirectUrl.value_or(scheme + QStringLiteral("://callback")));

    // Only the callback that carries this one-time value may finish this sign-in.
    const QString state = WebAuthSession::newState();
    QUrl redirect(plainRedirect);
    QUrlQuery redirectQuery(redirect);
    // A state already in the given redirect is removed first, so the address carries exactly one,
    // the value the session is given below.
    redirectQuery.removeAllQueryItems(QStringLiteral("state"));
    redirectQuery.addQueryItem(QStringLiteral("state"), state);
    redirect.setQuery(redirectQuery);
    authUrl = authUrlWithRedirect(QUrl(page), redirect.toString(QUrl::FullyEncoded));
    // The state stays out of the log.
    logger().info(QStringLiteral("Modified auth URL: ") +
                  authUrlWithRedirect(QUrl(page), plainRedirect.toString(QUrl::FullyEncoded)).toString(QUrl::FullyEncoded));

    // The earlier session must be cancelled before pending_ is overwritten, since the service
    // keeps no other reference to it.
    if (pending_) pending_->cancel(QStringLiteral("A newer sign-in was started"));
    session = std::make_unique<WebAuthSession>(launcher_, callbacks_, scheme, state);
    pending_ = session.get();
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("Failed to open authentication page"), QString::fromUtf8(e.what()));
    co_return std::nullopt;
  }

  bool started = false;
  try {
    logger().info(QStringLiteral("Starting authentication session"));
    started = session->start(authUrl);
    logger().info(QStringLiteral("Authentication session started: ") + (started ? QStringLiteral("true") : QStringLiteral("false")));
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("Failed to start auth session"), QString::fromUtf8(e.what()));
    throw AppException(QStringLiteral("Could not open the browser to sign in"));
  }
  // No browser to open: the user must hear that nothing started.
  if (!started) throw AppException(QStringLiteral("Could not open the browser to sign in"));
  // Reached only once the browser was opened; the hook is optional, and an empty std::function
  // would throw when called.
  if (onBrowserOpened) onBrowserOpened();

  // Only locals from here on: the service may be gone when the callback comes.
  auto waiting = session->completion();
  const WebAuthSession::Completion done = co_await waiting;
  logger().info(QStringLiteral("onComplete called"));
  if (done.url) {
    // tokenFromCallback() touches no member, which is what allows the call here after the service
    // may have been destroyed.
    const std::optional<QString> token = tokenFromCallback(*done.url);
    if (!token) {
      logger().warning(QStringLiteral("No token found in callback URL"));
    } else {
      logger().info(QStringLiteral("Token successfully extracted"));
    }
    co_return token;
  }
  // An error is only logged; the caller gets the same empty result as for a callback without a
  // token.
  if (done.error) logger().severe(QStringLiteral("Auth session error: ") + *done.error);
  co_return std::nullopt;
}

// Looks in the part before the fragment first and in the whole URL second, except when the
// fragment itself starts with "?": then the whole URL is searched at once.
std::optional<QString> AuthService::tokenFromCallback(const QUrl& url) {
  const QString name = QStringLiteral("token");
  const QString fragment = url.fragment(QUrl::FullyEncoded);
  const auto found = [](const std::optional<QString>& token) { return token ? QStringLiteral("true") : QStringLiteral("false"); };
  if (fragment.startsWith(QLatin1Char('?'))) {
    logger().info(QStringLiteral("Found token in fragment starting with ?"));
    return WebAuthSession::callbackParameter(url, name);
  }
  QUrl withoutFragment(url);
  // With the fragment cut off, this lookup cannot pick up a token from there: given token=a in the
  // query and token=b in the fragment, it sees only a.
  withoutFragment.setFragment(QString());
  std::optional<QString> token = WebAuthSession::callbackParameter(withoutFragment, name);
  logger().info(QStringLiteral("Tried normal query parameters: token found: ") + found(token));
  // The second lookup would repeat the first if there were no fragment, so it is skipped then.
  if (!token && !fragment.isEmpty()) {
    token = WebAuthSession::callbackParameter(url, name);
    logger().info(QStringLiteral("Tried fragment parsing: token found: ") + found(token));
  }
  return token;
}

QCoro::Task<> AuthService::launchPasswordForgot() {
  logger().fine(QStringLiteral("🔗 Opening password forgot page"));
  const QUrl page(Config::web() + QStringLiteral("/app/#/password/forgot"));
  // The exception is kept in the returned task, so a caller learns of the failure when it awaits
  // the task.
  if (!launcher_.openUrl(page)) throw AppException(QStringLiteral("Could not launch ") + page.toString());
  co_return;
}

QCoro::Task<> AuthService::updateTeamSettings(QJsonObject fileOptions, QString teamId) {
  try {
    logger().info(QStringLiteral("🔄 Updating team settings for team: ") + teamId);
    const QJsonObject body{{QStringLiteral("fileOptions"), fileOptions}};
    const QString path = teamSettingsPath(teamId);
    logger().info(QStringLiteral("🔍 DEBUG: Sending team settings update"));
    logger().info(QStringLiteral("🔍 DEBUG: Team ID: ") + teamId);
    logger().info(QStringLiteral("🔍 DEBUG: Endpoint: ") + path);
    logger().info(QStringLiteral("🔍 DEBUG: Payload: ") + compact(body));
    // Body, path and payload are locals of the coroutine, so they stay alive while the call is
    // awaited.
    const QJsonValue payload = body;
    auto call = client_.put(path, payload);
    const ApiResponse response = co_await call;
    logger().info(QStringLiteral("🔍 DEBUG: Response status: %1").arg(response.statusCode));
    logger().info(QStringLiteral("🔍 DEBUG: Response body: ") + compact(response.data));
    if (response.statusCode != 200) {
      logger().warning(QStringLiteral("⚠️ Failed to update team settings: %1").arg(response.statusCode));
      logger().warning(QStringLiteral("⚠️ Response body: ") + compact(response.data));
      // Carries no status code, unlike the failure in fetchInitialData(); the status is found only
      // in the log.
      throw ApiException(QStringLiteral("Failed to update team settings"));
    }
    logger().info(QStringLiteral("✅ Team settings updated successfully"));
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("❌ Error updating team settings"), describe(e));
    throw;
  }
}

QCoro::Task<QJsonObject> AuthService::scheduleAccountDeletion() {
  logger().fine(QStringLiteral("📅 Scheduling account deletion"));
  try {
    ApiRequest request;
    request.method = "PUT";
    request.path = QStringLiteral("/account/deletion-schedule");
    // An empty object is sent as "{}", whereas an unset body would send no bytes.
    request.body = QJsonObject{};
    auto call = client_.httpClient().fetch(std::move(request));
    const ApiResponse response = co_await call;
    if (response.statusCode != 200) {
      logger().warning(QStringLiteral("⚠️ Failed to schedule account deletion: %1").arg(response.statusCode));
      throw AppException(QStringLiteral("Failed to schedule account deletion"));
    }
    logger().fine(QStringLiteral("✅ Account deletion scheduled successfully"));
    // An answer without a "data" object still counts as success and gives an empty object.
    co_return response.data.toObject().value(QStringLiteral("data")).toObject();
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("❌ Error scheduling account deletion"), describe(e));
    throw;
  }
}

}  // namespace app
