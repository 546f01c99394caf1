/*
 * Turns a share link into a token, and a token into the outcome of an import. parseCloneShareToken
 * is static and sends nothing; importSharedFile posts the token and folds a refused token, a
 * failed request and each status code into a CloneShareResult, so its caller has no exceptions to
 * handle. The helpers above the class read the JSON answer by type, so a missing or mistyped field
 * becomes none or 0.
 */
#include "features/sharing/CloneShareService.h"

#include "services/ApiClient.h"
#include "utils/Logger.h"
#include "utils/NonEmptyQueryItem.h"
#include "utils/PathSegment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <stdexcept>

namespace app {

namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("CloneShareService"));
  return instance;
}

const QString kTokenKey = QStringLiteral("shareToken");

// An empty string counts as present and only a missing or non-string value gives none: "" stops
// the fallbacks in fromSuccess, while a number such as 42 lets them run.
std::optional<QString> textOf(const QJsonValue& value) {
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

std::optional<QString> messageOf(const QJsonValue& body) {
  if (!body.isObject()) return std::nullopt;
  return textOf(body.toObject().value(QStringLiteral("message")));
}

CloneShareResult failure(CloneShareStatus status, std::optional<QString> message) {
  return {status, std::nullopt, std::nullopt, std::move(message)};
}

CloneShareResult fromSuccess(const QJsonValue& body) {
  QJsonObject payload;
  if (body.isObject()) {
    const QJsonValue data = body.toObject().value(QStringLiteral("data"));
    // The fields may sit under "data" or at the top level; a "data" that is null or not an object
    // falls back to the whole body.
    payload = data.isObject() ? data.toObject() : body.toObject();
  }
  logger().info(QStringLiteral("📦 Clone-share response data: ") +
                QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)));
  const int newCount = payload.value(QStringLiteral("newFilesCount")).toInt(0);
  const int existingCount = payload.value(QStringLiteral("existingFilesCount")).toInt(0);
  const QJsonObject resource = payload.value(QStringLiteral("resource")).toObject();
  // Id and name fall back separately, so the id may come from "resource" while the name comes from
  // "resourceName".
  std::optional<QString> id = textOf(resource.value(QStringLiteral("id")));
  if (!id) id = textOf(payload.value(QStringLiteral("resourceId")));
  std::optional<QString> name = textOf(resource.value(QStringLiteral("name")));
  if (!name) name = textOf(payload.value(QStringLiteral("resourceName")));
  logger().info(QStringLiteral("✅ Clone-share import completed: %1 new, %2 existing").arg(newCount).arg(existingCount));
  // One new file is enough for success: 1 new and 3 existing is success, 0 new and 3 existing is
  // alreadyImported.
  return {newCount >= 1 ? CloneShareStatus::success : CloneShareStatus::alreadyImported, name, id, std::nullopt};
}

}  // namespace

// Only a reference is kept, so the client must outlive this object and any import still running.
CloneShareService::CloneShareService(ApiClient& apiClient) : api_(apiClient) {}

std::optional<QString> CloneShareService::parseCloneShareToken(const QUrl& link) {
  const QString scheme = link.scheme().toLower();
  if (scheme == QLatin1String("vantrel")) {
    if (link.host().toLower() != QLatin1String("clone-share")) return std::nullopt;
    auto token = nonEmptyQueryItem(QUrlQuery(link), kTokenKey);
    if (token) logger().info(QStringLiteral("📎 Clone-share token detected from custom scheme"));
    return token;
  }
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    const QString fragment = link.fragment(QUrl::FullyEncoded);
    if (fragment.isEmpty() || !fragment.contains(QLatin1String("clone-share"))) return std::nullopt;
    // The fragment read as the path and query of a link of its own.
    const QUrl inner(QStringLiteral("dummy://dummy/") + fragment);
    auto token = nonEmptyQueryItem(QUrlQuery(inner), kTokenKey);
    if (token) logger().info(QStringLiteral("📎 Clone-share token detected from HTTPS URL"));
    return token;
  }
  return std::nullopt;
}

// The token is taken by value so that the coroutine holds its own copy while it waits for the
// answer.
QCoro::Task<CloneShareResult> CloneShareService::importSharedFile(QString token) {
  logger().info(QStringLiteral("📥 Importing shared file with clone-share token"));
  QString path;
  try {
    path = QStringLiteral("/clone-share/") + pathSegment(token);
  } catch (const std::invalid_argument&) {
    logger().warning(QStringLiteral("⚠️ Clone-share import failed:  - the token is not a path segment"));
    co_return failure(CloneShareStatus::error, QStringLiteral("Invalid share link"));
  }
  ApiResponse response;
  try {
    auto posting = api_.post(path);
    response = co_await posting;
  } catch (const RequestFailure& e) {
    const std::optional<QString> message = e.message().isEmpty() ? std::nullopt : std::optional(e.message());
    logger().warning(QStringLiteral("⚠️ Clone-share import failed:  - ") + message.value_or(QString()));
    co_return failure(CloneShareStatus::error, message.value_or(QStringLiteral("Unknown error")));
  } catch (...) {
    // Anything else thrown by the request ends here with a fixed text, so the awaiting caller
    // still gets a result.
    logger().warning(QStringLiteral("❌ Clone-share import error"));
    co_return failure(CloneShareStatus::error, QStringLiteral("Failed to import shared file"));
  }
  const int status = response.statusCode;
  if (status == 200 || status == 201) co_return fromSuccess(response.data);
  // An empty body passes this test and is judged by its status: a 404 without a body is still
  // notFound, while a 404 with a text body is a plain error.
  if (!response.data.isObject() && !response.data.isNull() && !response.data.isUndefined()) {
    // A failure answered with text (an error page of a proxy) is not the service's answer.
    logger().warning(QStringLiteral("❌ Clone-share import error"));
    co_return failure(CloneShareStatus::error, QStringLiteral("Failed to import shared file"));
  }
  // These three keep a missing message as none, so the status alone tells the caller what
  // happened.
  if (status == 400 || status == 403 || status == 404) {
    const CloneShareStatus kind = status == 400   ? CloneShareStatus::invalidToken
                                  : status == 403 ? CloneShareStatus::emailMismatch
                                                  : CloneShareStatus::notFound;
    const std::optional<QString> message = messageOf(response.data);
    logger().warning(QStringLiteral("⚠️ Clone-share import failed: %1 - %2").arg(status).arg(message.value_or(QString())));
    co_return failure(kind, message);
  }
  logger().warning(QStringLiteral("⚠️ Unexpected status code: %1").arg(status));
  // Other codes share one status, so a text is filled in when the body has none: a 500 with the
  // message "Busy" gives "Busy", without one the fixed text.
  co_return failure(CloneShareStatus::error, messageOf(response.data).value_or(QStringLiteral("Unexpected error occurred")));
}

}  // namespace app
