/*
 * Sends REST requests through one ApiHttpClient, with logging, the bearer header and the hooks
 * around it. The verb methods only fill an ApiRequest; send() logs it and awaits the fetch, while
 * the interceptor leads to onRequest and then to onResponse or onError. An answer of 500 or above
 * reaches onApiError and still returns to the caller, whereas a RequestFailure is logged and
 * thrown on. token_ is shared with the refresh code: onRequest uses what is in memory and never
 * loads it, so the session has to be loaded beforehand.
 */
#include "services/ApiClient.h"

#include "config.h"
#include "services/SecureStorageService.h"
#include "utils/Clock.h"
#include "utils/LogRedaction.h"
#include "utils/Logger.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("ApiClient"));
  return instance;
}

const QByteArray kAuthorization = "Authorization";

// A body can be a whole transcript (hundreds of kB); the console gets its start.
constexpr qsizetype kLoggedBodyChars = 2000;

// A text of 2000 characters passes unchanged; one of 2500 becomes its first 2000 followed by "…
// (500 more characters)".
QString clippedForLog(QString text) {
  if (text.size() <= kLoggedBodyChars) return text;
  // Counted before the cut, while text still has its full length.
  const qsizetype rest = text.size() - kLoggedBodyChars;
  text.truncate(kLoggedBodyChars);
  return text + QStringLiteral("… (%1 more characters)").arg(rest);
}

// QJsonDocument takes only an object or an array, so single values are written by hand. The result
// is for reading, not for parsing: a bare string gets no quotes, and a missing value looks the
// same as null.
QString compactJson(const QJsonValue& value) {
  if (value.isObject()) return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
  if (value.isArray()) return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
  if (value.isString()) return value.toString();
  if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  if (value.isDouble()) return QString::number(value.toDouble());
  return QStringLiteral("null");
}

QString kindOf(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Object: return QStringLiteral("Map");
    case QJsonValue::Array: return QStringLiteral("List");
    case QJsonValue::String: return QStringLiteral("String");
    case QJsonValue::Bool: return QStringLiteral("bool");
    case QJsonValue::Double: return QStringLiteral("num");
    default: return QStringLiteral("Null");
  }
}

QString keysOf(const QJsonObject& object) { return QLatin1Char('[') + object.keys().join(QStringLiteral(", ")) + QLatin1Char(']'); }

// The sign-in body carries the password; so may any other body with that key.
bool mayLogBody(const ApiRequest& request) {
  if (request.path == QLatin1String("/account/login")) return false;
  // The caller must have checked that there is a body, as it is dereferenced here without a test.
  return !(request.body->isObject() && request.body->toObject().contains(QStringLiteral("password")));
}

QString headersWithoutAuthorization(const QMap<QByteArray, QByteArray>& headers) {
  QStringList fields;
  for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
    // Header names are case-insensitive in HTTP, so "authorization" has to be left out as well.
    if (it.key().compare(kAuthorization, Qt::CaseInsensitive) == 0) continue;
    fields << QString::fromUtf8(it.key() + ": " + it.value());
  }
  return QLatin1Char('{') + fields.join(QStringLiteral(", ")) + QLatin1Char('}');
}

// Describes an answer by its structure, without its values: {"data": [1, 2, 3]} gives the length
// 3, {"ok": true} gives the keys [ok], and a body that is no object gives only its type.
QString shapeLine(const QJsonValue& body) {
  if (!body.isObject()) return QStringLiteral("📦 Response data type: ") + kindOf(body);
  const QJsonObject object = body.toObject();
  if (!object.contains(QStringLiteral("data"))) return QStringLiteral("📦 Response data keys: ") + keysOf(object);
  const QJsonValue data = object.value(QStringLiteral("data"));
  if (data.isObject()) return QStringLiteral("📦 Response data.data keys: ") + keysOf(data.toObject());
  if (data.isArray()) return QStringLiteral("📦 Response data.data length: %1").arg(data.toArray().size());
  return QStringLiteral("📦 Response data.data type: ") + kindOf(data);
}

}  // namespace

SecureStorageService& ApiClient::processKeychain() {
  static auto* keychain = new SecureStorageService(platform::SecureStore::system());  // lives until the process ends
  return *keychain;
}

ApiClient& ApiClient::instance() {
  static ApiClient* client = new ApiClient(processKeychain());  // lives until the process ends
  return *client;
}

ApiClient::ApiClient(QObject* parent) : ApiClient(nullptr, parent) {}

ApiClient::ApiClient(SecureStorageService& keychain, QObject* parent) : ApiClient(&keychain, parent) {}

// A null pointer means a keychain client of its own. ownKeychain_ must stay declared before
// keychain_, because members are initialized in that order and the reference may bind to what
// ownKeychain_ holds. The base URL is read here once, so the configuration has to be ready. The
// interceptor captures this, which ties its lambdas to the object's lifetime.
ApiClient::ApiClient(SecureStorageService* keychain, QObject* parent)
    : QObject(parent),
      ownKeychain_(keychain ? nullptr : std::make_unique<SecureStorageService>(platform::SecureStore::system())),
      keychain_(keychain ? *keychain : *ownKeychain_),
      httpClient_(Config::authBaseUrlV2(), {{"Content-Type", "application/json"}},
                  ApiHttpClient::Interceptor{
                      [this](ApiRequest& request) { onRequest(request); },
                      [this](const ApiRequest& request, const ApiResponse& response) { onResponse(request, response); },
                      [this](const RequestFailure& failure) { onError(failure); },
                  }),
      clock_(Clock::current()) {
  logger().fine(QStringLiteral("🌐 Base URL: ") + httpClient_.baseUrl());
}

// Defined here, where SecureStorageService is a complete type: the header only declares it, and
// unique_ptr needs the full type to delete it.
ApiClient::~ApiClient() = default;

QCoro::Task<ApiResponse> ApiClient::get(QString path, QUrlQuery queryParameters, Decode decode) {
  ApiRequest request;
  request.path = std::move(path);
  request.queryParameters = std::move(queryParameters);
  request.decodeOffThread = decode == Decode::offThread;
  // The verb passed to send() is only for the log; request.method is not set here and keeps the
  // default of ApiRequest.
  return send("GET", QStringLiteral("📥"), std::move(request));
}

QCoro::Task<ApiResponse> ApiClient::post(QString path, std::optional<QJsonValue> data) {
  ApiRequest request;
  request.method = "POST";
  request.path = std::move(path);
  // No data leaves the request without a body, which differs from a body that is JSON null.
  request.body = std::move(data);
  return send("POST", QStringLiteral("📤"), std::move(request));
}

QCoro::Task<ApiResponse> ApiClient::put(QString path, QJsonValue data) {
  ApiRequest request;
  request.method = "PUT";
  request.path = std::move(path);
  request.body = std::move(data);
  return send("PUT", QStringLiteral("📝"), std::move(request));
}

QCoro::Task<ApiResponse> ApiClient::deleteResource(QString path) {
  ApiRequest request;
  request.method = "DELETE";
  request.path = std::move(path);
  return send("DELETE", QStringLiteral("🗑️"), std::move(request));
}

QCoro::Task<ApiResponse> ApiClient::send(const char* verb, QString icon, ApiRequest request) {
  const QString method = QString::fromLatin1(verb);
  logger().info(QStringLiteral("%1 %2 request to %3").arg(icon, method, LogRedaction::route(request.path)));
  try {
    // A named task: GCC 12 destroys temporaries of a co_await expression twice.
    auto pending = httpClient_.fetch(std::move(request));
    ApiResponse response = co_await pending;
    co_return response;
  } catch (const RequestFailure& failure) {
    // Only the log line is added here; the same failure goes on to the caller, who has to handle
    // it.
    logger().severe(QStringLiteral("❌ %1 request failed").arg(method), failure.describe());
    throw;
  }
}

void ApiClient::onRequest(ApiRequest& request) {
  // A missing token does not stop the request, since signing in has to work without one. The
  // refresh request passes here too and so carries the current token.
  if (token_ && !token_->isEmpty()) {
    request.headers.insert(kAuthorization, "Bearer " + token_->toUtf8());
    logger().fine(QStringLiteral("🔑 Using token for request"));
  } else {
    logger().warning(QStringLiteral("⚠️ No token available for request"));
  }
  logger().fine(QStringLiteral("🌐 %1 %2").arg(QString::fromLatin1(request.method),
                                              LogRedaction::request(request.uri(httpClient_.baseUrl()))));
  logger().fine(QStringLiteral("📝 Headers: ") + headersWithoutAuthorization(request.headers));
  // The order of the two tests matters: mayLogBody() may run only when there is a body.
  if (request.body && mayLogBody(request)) logger().fine(QStringLiteral("📦 Request data: ") + clippedForLog(compactJson(*request.body)));
}

void ApiClient::onResponse(const ApiRequest& request, const ApiResponse& response) {
  const QUrl uri = request.uri(httpClient_.baseUrl());
  const int status = response.statusCode;
  logger().fine(QStringLiteral("✅ [%1] %2").arg(status).arg(LogRedaction::request(uri)));
  if (status > 499) {
    logger().warning(QStringLiteral("🚨 Server error detected: %1").arg(status));
    // Built so that the hook gets the same type for a server error as for a request without an
    // answer; it is never thrown.
    const RequestFailure failure(RequestFailure::Kind::badResponse, request.method, uri,
                                 QStringLiteral("Server error: %1").arg(status), response);
    if (onApiError) onApiError(failure);
  } else if (status >= 200 && status <= 299) {
    // Statuses between the two ranges, such as 404, call neither hook and are left to the caller.
    if (onApiSuccess) onApiSuccess();
  }
  logger().fine(shapeLine(response.data));
}

void ApiClient::onError(const RequestFailure& failure) {
  logger().severe(QStringLiteral("❌ API Error"), failure.describe());
  const auto& response = failure.response();
  // Without a response, Status and Response Data become JSON null, so the logged object has the
  // same keys either way.
  const QJsonObject details{
      {"URL", LogRedaction::request(failure.uri())},
      {"Method", QString::fromLatin1(failure.method())},
      {"Status", response ? QJsonValue(response->statusCode) : QJsonValue()},
      {"Message", failure.message()},
      {"Response Data", response ? response->data : QJsonValue()},
  };
  logger().severe(QStringLiteral("🚨 API Error Details: ") + compactJson(details));
  if (onApiError) onApiError(failure);
}

}  // namespace app
