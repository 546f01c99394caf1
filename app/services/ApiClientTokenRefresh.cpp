// The token half of ApiClient: keychain entries, loading at start, the
// proactive refresh timer and the single-flight refresh.
#include "services/ApiClient.h"

#include "config.h"
#include "services/JwtPayload.h"
#include "services/SecureStorageService.h"
#include "utils/Clock.h"
#include "utils/Logger.h"

#include <QCoroSignal>

#include <cmath>

namespace app {
namespace {

using namespace std::chrono_literals;

// Uses the same name as the logger of the request half, so both halves of the class appear as one
// source in the log.
const Logger& logger() {
  static const Logger instance(QStringLiteral("ApiClient"));
  return instance;
}

const QString kTokenKey = QStringLiteral("token");
const QString kExpiryKey = QStringLiteral("token_expiry");

// A refresh is due 60 minutes (3,600,000 ms) before the expiry, and no timer is set for less than
// 60 seconds (60,000 ms).
constexpr qint64 kRefreshLeadMs = std::chrono::milliseconds(60min).count();
constexpr qint64 kShortestDelayMs = std::chrono::milliseconds(60s).count();

QString timeText(const QDateTime& time) { return time.toString(Qt::ISODateWithMs); }

// What a refresh answer holds, without any value: it may carry a new token.
QString shapeOf(const QJsonValue& body) {
  if (body.isObject()) return QStringLiteral("keys [") + body.toObject().keys().join(QStringLiteral(", ")) + QLatin1Char(']');
  if (body.isNull() || body.isUndefined()) return QStringLiteral("none");
  return QStringLiteral("not a map");
}

// Treats a missing key and an explicit JSON null alike.
bool isPresent(const QJsonValue& value) { return !value.isUndefined() && !value.isNull(); }

}  // namespace

std::optional<QDateTime> ApiClient::decodeTokenExpiry(const QString& token) {
  QString error;
  const auto payload = JwtPayload::decode(token, &error);
  if (!payload) {
    logger().fine(QStringLiteral("Unable to decode token expiry: ") + error);
    return std::nullopt;
  }
  const QJsonValue exp = payload->value(QStringLiteral("exp"));
  if (!exp.isDouble()) return std::nullopt;
  const double seconds = exp.toDouble();
  // Takes whole seconds only, and bounds them so that the cast to qint64 and the later conversion
  // to milliseconds cannot overflow: 1e13 seconds are 1e16 ms, well within 64 bits.
  if (seconds != std::floor(seconds) || std::abs(seconds) > 1e13) return std::nullopt;
  return QDateTime::fromSecsSinceEpoch(qint64(seconds), Qt::UTC).toLocalTime();
}

std::optional<QString> ApiClient::extractUserIdFromToken() const {
  if (!token_) return std::nullopt;
  QString error;
  const auto payload = JwtPayload::decode(*token_, &error);
  if (!payload) {
    logger().fine(QStringLiteral("Unable to extract user ID from token: ") + error);
    return std::nullopt;
  }
  // The first claim that is present decides, even when it is unusable: {"sub": 7, "id": "a"} gives
  // none, not "a".
  for (const char* claim : {"sub", "userId", "id"}) {
    const QJsonValue value = payload->value(QLatin1String(claim));
    if (!isPresent(value)) continue;
    if (value.isString()) return value.toString();
    logger().fine(QStringLiteral("Unable to extract user ID from token: claim \"%1\" is not text").arg(QLatin1String(claim)));
    return std::nullopt;
  }
  return std::nullopt;
}

void ApiClient::readStoredTokenAhead() {
  if (Config::devVantrelToken()) return;  // it replaces the stored one
  keychain_.readAhead({kTokenKey, kExpiryKey});
}

// Tries the development token first, then the keychain. The development token is taken without an
// expiry check and is also written to the keychain; a stored one has to be non-empty and either
// unexpired or refreshed successfully. An expiry that cannot be determined does not count as
// expired.
QCoro::Task<bool> ApiClient::initializeToken() {
  if (const auto devToken = Config::devVantrelToken()) {
    token_ = *devToken;
    logger().info(QStringLiteral("🔐 Using development token from config"));
    auto persisting = persistToken(*devToken);
    co_await persisting;
    emit changed();
    co_return true;
  }
  logger().fine(QStringLiteral("ℹ️ No development token found in config"));

  auto readingToken = keychain_.read(kTokenKey);
  const std::optional<QString> stored = co_await readingToken;
  auto readingExpiry = keychain_.read(kExpiryKey);
  const std::optional<QString> storedExpiry = co_await readingExpiry;
  // A token the keychain refused stays in use for this run: reading the
  // keychain again must not sign the user out.
  if (stored || !memoryOnly_) {
    token_ = stored;
    // Cleared first, so that a missing or unreadable entry cannot leave the previous token's
    // expiry in place.
    tokenExpiry_.reset();
    bool ok = false;
    // ok turns true only for an entry that parses as a number; with no entry the conversion never
    // runs and ok stays false.
    const qint64 ms = storedExpiry ? storedExpiry->toLongLong(&ok) : 0;
    if (ok) tokenExpiry_ = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toLocalTime();
  }

  if (!token_) {
    logger().warning(QStringLiteral("❌ No token found in config or storage during initialization"));
    emit changed();
    co_return false;
  }
  if (token_->isEmpty()) {
    logger().warning(QStringLiteral("⚠️ Token from storage is empty"));
    auto clearing = clearToken();
    co_await clearing;
    emit changed();
    co_return false;
  }
  // The stored expiry has priority; the token's own claim is decoded only when there is none.
  if (!tokenExpiry_) tokenExpiry_ = decodeTokenExpiry(*token_);

  if (tokenExpiry_ && *tokenExpiry_ < clock_.now()) {
    logger().warning(QStringLiteral("⚠️ Token already expired – attempting refresh before proceeding"));
    auto refreshing = refreshAccessToken();
    const bool refreshed = co_await refreshing;
    // Neither the timer nor the signal is needed here: the refresh has already stored the token,
    // set the timer and emitted changed().
    if (refreshed) {
      logger().info(QStringLiteral("✅ Token refreshed successfully on startup"));
      co_return true;
    }
    logger().warning(QStringLiteral("❌ Token refresh failed - clearing expired token"));
    // Any failed refresh ends the session here, a network failure included, because the token held
    // is past its expiry.
    auto clearing = clearToken();
    co_await clearing;
    co_return false;
  }

  // Also reached by a token without a known expiry, which is then used with no timer.
  rescheduleRefreshTimer();
  logger().info(QStringLiteral("🔐 Using token from secure storage"));
  emit changed();
  co_return true;
}

QCoro::Task<> ApiClient::saveToken(QString token) {
  auto persisting = persistToken(std::move(token));
  co_await persisting;
  logger().info(QStringLiteral("🔒 Token saved successfully"));
  emit changed();
}

// The memory copy is set before the first suspension, so requests sent while the keychain is still
// writing already carry the new token. Emitting changed() is left to the callers.
QCoro::Task<> ApiClient::persistToken(QString token) {
  token_ = token;
  tokenExpiry_ = decodeTokenExpiry(token);
  auto writingToken = keychain_.write(kTokenKey, token);
  const bool kept = co_await writingToken;
  // A refused write is remembered, so that a later initializeToken() which finds no stored token
  // keeps the one in memory.
  memoryOnly_ = !kept;
  if (!tokenExpiry_) {
    logger().fine(QStringLiteral("ℹ️ Token expiry not present; refresh scheduling skipped"));
    // An entry left from the previous token would be taken for this one's at the next start.
    auto removingExpiry = keychain_.remove(kExpiryKey);
    co_await removingExpiry;
  } else {
    auto writingExpiry = keychain_.write(kExpiryKey, QString::number(tokenExpiry_->toMSecsSinceEpoch()));
    co_await writingExpiry;
    const qint64 minutesLeft = clock_.now().msecsTo(*tokenExpiry_) / 60000;
    logger().fine(QStringLiteral("⏱️ Token expires in ~%1 minutes at %2").arg(minutesLeft).arg(timeText(*tokenExpiry_)));
  }
  // Needed without an expiry too, since it then cancels the timer left from the previous token.
  rescheduleRefreshTimer();
}

QCoro::Task<> ApiClient::clearToken() {
  // Memory and timer are cleared before the first await, so no request or timed refresh can use
  // the old token while the keychain entries are being removed.
  token_.reset();
  tokenExpiry_.reset();
  memoryOnly_ = false;
  refreshTimer_.cancel();
  auto removingToken = keychain_.remove(kTokenKey);
  co_await removingToken;
  auto removingExpiry = keychain_.remove(kExpiryKey);
  co_await removingExpiry;
  logger().info(QStringLiteral("🗑️ Token cleared successfully"));
  emit changed();
}

void ApiClient::rescheduleRefreshTimer() {
  refreshTimer_.cancel();
  if (!tokenExpiry_) return;
  const qint64 leftMs = clock_.now().msecsTo(*tokenExpiry_);
  if (leftMs < 0) {
    logger().warning(QStringLiteral("⚠️ Token expired during timer scheduling – triggering refresh"));
    // If persistToken() leads here during a refresh, refreshInFlight_ is still set, so this call
    // waits for that refresh and does not start another.
    startBackgroundRefresh();
    return;
  }
  // With 90 minutes left the refresh comes in 30. With less than the lead time left, four fifths
  // of the rest are used: 50 minutes give 40.
  qint64 delayMs = leftMs - kRefreshLeadMs >= 0 ? leftMs - kRefreshLeadMs : leftMs * 4 / 5;
  // Keeps short-lived tokens from causing refreshes in quick succession: exactly 60 minutes left
  // gives 0 above, which becomes 60 seconds.
  delayMs = std::max(delayMs, kShortestDelayMs);
  logger().fine(QStringLiteral("⏰ Scheduling token refresh in %1 minutes (expires at %2)")
                    .arg(delayMs / 60000)
                    .arg(timeText(*tokenExpiry_)));
  refreshTimer_ = clock_.singleShot(std::chrono::milliseconds(delayMs), [this] {
    logger().info(QStringLiteral("⏰ Proactive token refresh triggered"));
    startBackgroundRefresh();
  });
}

void ApiClient::startBackgroundRefresh() {
  // Not awaited: the task runs on by itself and never raises.
  auto refresh = refreshAccessToken();
  Q_UNUSED(refresh);
}

QCoro::Task<bool> ApiClient::refreshAccessToken() {
  if (!token_) {
    logger().warning(QStringLiteral("⚠️ Cannot refresh token: no cached token"));
    co_return false;
  }
  if (refreshInFlight_) {
    logger().fine(QStringLiteral("🔄 Refresh already in progress – awaiting result"));
    // Resumes with the result carried by the signal that the running refresh emits at its end.
    auto finished = qCoro(this, &ApiClient::refreshFinished);
    const bool result = co_await finished;
    co_return result;
  }
  // Set before runRefresh() starts, with no suspension since the test above, so two callers on the
  // same thread cannot both get past it.
  refreshInFlight_ = true;
  auto run = runRefresh();
  const bool refreshed = co_await run;
  // Reset before the signal, so that a waiter which resumes and asks again starts a new refresh
  // and does not wait for a signal that has already passed.
  refreshInFlight_ = false;
  emit refreshFinished(refreshed);
  co_return refreshed;
}

QCoro::Task<bool> ApiClient::runRefresh() {
  try {
    ApiRequest request;
    request.method = "POST";
    request.path = QStringLiteral("/account/refresh");
    auto fetching = httpClient_.fetch(std::move(request));
    const ApiResponse response = co_await fetching;
    // A body that is no object becomes an empty one here, so the lookups below find nothing and
    // cannot fail.
    const QJsonObject body = response.data.toObject();
    // Status 200 alone is not enough: the body must say success or hold a token. {"success": true}
    // passes this test but stops below for want of a token.
    const bool accepted = response.statusCode == 200 && response.data.isObject() &&
                          (body.value(QStringLiteral("success")) == QJsonValue(true) ||
                           isPresent(body.value(QStringLiteral("token"))));
    if (!accepted) {
      // The body itself may carry a new token: its keys only.
      logger().warning(QStringLiteral("⚠️ Token refresh failed: status %1, data: %2")
                           .arg(response.statusCode)
                           .arg(shapeOf(response.data)));
      co_return false;
    }
    const QJsonValue data = body.value(QStringLiteral("data"));
    // If "data" is present, only its "accessToken" counts and a top-level "token" is ignored.
    // {"data": {"accessToken": "a"}, "success": true} gives "a", and {"token": "b"} gives "b".
    const QJsonValue candidate = isPresent(data) ? data.toObject().value(QStringLiteral("accessToken"))
                                                 : body.value(QStringLiteral("token"));
    if (!candidate.isString() || candidate.toString().isEmpty()) {
      logger().warning(QStringLiteral("⚠️ Refresh response missing access token"));
      co_return false;
    }
    const QString newToken = candidate.toString();
    // Awaited before the hook and the signal, so listeners find the new token, its expiry and the
    // timer already in place.
    auto persisting = persistToken(newToken);
    co_await persisting;
    logger().info(QStringLiteral("✅ Token refreshed successfully"));
    if (onTokenRefreshed) onTokenRefreshed(newToken);
    emit changed();
    co_return true;
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("❌ Token refresh error"), QString::fromUtf8(e.what()));
    // Returning false lets refreshAccessToken() go on to reset its flag and wake the waiters; an
    // exception would skip both.
    co_return false;
  }
}

}  // namespace app
