/*
 * Asks the REST service for the user's upcoming meetings and for the bot to join one of them. Both
 * calls are coroutines that load the token first, send the request, then check the shape of the
 * answer before using it. Each sends a zone name, which is worked out from the local clock and
 * reduced to a few known zones. Failures are logged here and thrown on, so the caller decides what
 * the user sees.
 */
#include "features/meetings/MeetingService.h"

#include "services/ApiClient.h"
#include "services/ApiHttpClient.h"
#include "services/ApiRequest.h"
#include "services/AppException.h"
#include "services/models/JsonReader.h"
#include "utils/Logger.h"

#include <QDateTime>

#include <array>
#include <utility>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("MeetingService"));
  return instance;
}

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// The text for a failed answer: a string "error" is taken as it is, any other JSON value under
// that key in its text form. A body that is no object, or has no such key, gives "Unknown error".
QString serviceError(const QJsonValue& body) {
  if (body.isObject() && body.toObject().contains(QStringLiteral("error"))) {
    const QJsonValue error = body.toObject().value(QStringLiteral("error"));
    return error.isString() ? error.toString() : JsonReader::textForm(error);
  }
  return QStringLiteral("Unknown error");
}

}  // namespace

MeetingService::MeetingService(SecureStorageService& keychain) : client_(std::make_unique<ApiClient>(keychain)) {}

// Defaulted here, not in the header, because the unique_ptr needs the complete ApiClient to delete
// it.
MeetingService::~MeetingService() = default;

QCoro::Task<MeetingEventsResponse> MeetingService::getFocusOnlineEvents() {
  try {
    auto token = client_->initializeToken();
    co_await token;
    // The zone goes in as it is: its "/" stays a slash.
    ApiRequest focus;
    focus.path = QStringLiteral("/meeting/me/events/focus?timeZone=") + currentTimeZone();
    // The tray and the reminders poll wait for this answer: never for ever.
    focus.timeout = kFocusTimeout;
    logger().fine(QStringLiteral("📥 GET request to ") + focus.path);
    auto request = client_->httpClient().fetch(std::move(focus));
    const ApiResponse response = co_await request;
    // A 200 with a null body does not pass this test: it falls through to the error path and
    // raises like a bad status.
    if (response.statusCode == 200 && !response.data.isNull()) {
      if (!response.data.isObject()) throw AppException(QStringLiteral("focus events answer is not a JSON object"));
      const QJsonValue data = response.data.toObject().value(QStringLiteral("data"));
      // A missing "data" and an explicit null are treated alike, as no meetings; any other value
      // that is not an object raises.
      if (!data.isUndefined() && !data.isNull()) {
        if (!data.isObject()) throw AppException(QStringLiteral("focus events \"data\" is not a JSON object"));
        co_return MeetingEventsResponse::fromJson(data.toObject());
      }
      logger().warning(QStringLiteral("API returned success but no data field"));
      co_return MeetingEventsResponse{};
    }
    const QString error = serviceError(response.data);
    logger().warning(QStringLiteral("API returned error: %1 (status: %2)").arg(error).arg(response.statusCode));
    throw AppException(QStringLiteral("Failed to fetch meetings: ") + error);
  } catch (const std::exception& e) {
    // The exceptions thrown inside the try block also land here, so a bad status is logged twice:
    // as a warning with its code, then as severe.
    logger().severe(QStringLiteral("Error fetching focus online events: ") + errorText(e));
    throw;
  }
}

QCoro::Task<QJsonObject> MeetingService::joinMyMeeting(QString webLink) {
  try {
    auto token = client_->initializeToken();
    co_await token;
    const QJsonObject body{{QStringLiteral("webLink"), webLink}, {QStringLiteral("timeZone"), currentTimeZone()}};
    auto request = client_->post(QStringLiteral("/meeting/me/bot/join"), body);
    const ApiResponse response = co_await request;
    // The status is not looked at: an error answer is handed back like a success.
    if (!response.data.isObject()) throw AppException(QStringLiteral("join answer is not a JSON object"));
    co_return response.data.toObject();
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("Error joining meeting: ") + errorText(e));
    throw;
  }
}

QString MeetingService::currentTimeZone() {
  // One reading of the clock serves both values, so abbreviation and offset belong to the same
  // moment even around a clock change.
  const QDateTime now = QDateTime::currentDateTime();
  return timeZoneFor(now.timeZoneAbbreviation(), now.offsetFromUtc());
}

QString MeetingService::timeZoneFor(const QString& abbreviation, int offsetFromUtcSeconds) {
  static const std::array<std::pair<const char*, const char*>, 11> kNamed{{
      {"AEST", "Australia/Sydney"},
      {"AEDT", "Australia/Sydney"},
      {"PST", "America/Los_Angeles"},
      {"PDT", "America/Los_Angeles"},
      {"EST", "America/New_York"},
      {"EDT", "America/New_York"},
      {"GMT", "UTC"},
      {"UTC", "UTC"},
      {"CET", "Europe/Paris"},
      {"CEST", "Europe/Paris"},
      {"JST", "Asia/Tokyo"},
  }};
  // The table has to come before the offset: "CET" with 3600 seconds is Europe/Paris here, while
  // the switch below would see 1 and answer UTC. The match is exact, case included.
  for (const auto& [name, zone] : kNamed) {
    if (abbreviation == QLatin1String(name)) return QString::fromLatin1(zone);
  }
  // Integer division truncates toward zero: +5:30 is 5, -3:30 is -3.
  switch (offsetFromUtcSeconds / 3600) {
    case 10:
    case 11: return QStringLiteral("Australia/Sydney");
    case -8:
    case -7: return QStringLiteral("America/Los_Angeles");
    case -5:
    case -4: return QStringLiteral("America/New_York");
    default: return QStringLiteral("UTC");
  }
}

}  // namespace app
