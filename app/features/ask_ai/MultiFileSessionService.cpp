/*
 * Fetches and deletes stored conversations over the API client and turns what goes wrong on the
 * way into a plain value. Each call builds its request, awaits the response, checks the status
 * and, for the list, the shape of the body before parsing it. An exception in between is logged
 * and ends as an empty list or false, so a caller cannot tell a failed fetch from a user without
 * sessions.
 */
#include "features/ask_ai/MultiFileSessionService.h"

#include "services/ApiClient.h"
#include "services/models/JsonReader.h"
#include "utils/Logger.h"

#include <QUrl>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("MultiFileSessionService"));
  return instance;
}

}  // namespace

// Only the reference is kept, so the client must outlive this service and its running calls.
MultiFileSessionService::MultiFileSessionService(ApiClient& client) : client_(client) {}

QCoro::Task<QList<MultiFileSession>> MultiFileSessionService::getMultiFileSessions() {
  try {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("page"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("limit"), QStringLiteral("50"));
    auto call = client_.get(QStringLiteral("/files/ask/toolcall-groq/sessions"), query);
    const ApiResponse response = co_await call;
    const QJsonValue data = response.data.toObject().value(QStringLiteral("data"));
    const QJsonValue sessions = data.toObject().value(QStringLiteral("sessions"));
    // A missing or null list stops here with a warning; a "sessions" of another type goes on to
    // the reader below.
    if (response.statusCode != 200 || !data.isObject() || sessions.isUndefined() || sessions.isNull()) {
      logger().warning(QStringLiteral("⚠️ No sessions found in response"));
      co_return {};
    }
    // An exception from this read goes to the catch below, and then none of the sessions is
    // returned.
    const QList<MultiFileSession> out = JsonReader(data.toObject()).records<MultiFileSession>(QStringLiteral("sessions"));
    logger().info(QStringLiteral("📚 Fetched %1 multi-file sessions").arg(out.size()));
    co_return out;
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("❌ Error fetching multi-file sessions"), QString::fromUtf8(e.what()));
    co_return {};
  }
}

// The id is taken by value because the coroutine still needs it for the log after it has been
// suspended.
QCoro::Task<bool> MultiFileSessionService::deleteMultiFileSession(QString sessionId) {
  try {
    // The id is one path segment, whatever it holds.
    const QString path = QStringLiteral("/files/ask/toolcall-groq/session/") +
                         QString::fromLatin1(QUrl::toPercentEncoding(sessionId));
    auto call = client_.deleteResource(path);
    const ApiResponse response = co_await call;
    // Any other status, 404 included, counts as not deleted.
    if (response.statusCode == 200 || response.statusCode == 204) {
      logger().info(QStringLiteral("🗑️ Successfully deleted session: ") + sessionId);
      co_return true;
    }
    logger().warning(QStringLiteral("⚠️ Failed to delete session: %1").arg(response.statusCode));
    co_return false;
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("❌ Error deleting session"), QString::fromUtf8(e.what()));
    co_return false;
  }
}

}  // namespace app
