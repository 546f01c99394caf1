/*
 * Forwards events, screens and the user's identity to one optional client and drops them while
 * there is none. The two initialize() overloads decide whether a client exists, and events sent
 * before that are lost, not queued. The calendar methods are fixed event names and property sets
 * on top of trackEvent(). Identity comes from the caller or from the user source, which is not
 * owned and must stay alive while it is set.
 */
#include "services/AnalyticsService.h"

#include "config.h"
#include "services/HttpAnalyticsClient.h"
#include "services/UserSettingsSource.h"
#include "utils/Logger.h"

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("AnalyticsService"));
  return instance;
}

}  // namespace

// Built at the first call. The language guards only that construction against races; client_ and
// users_ have no lock.
AnalyticsService& AnalyticsService::instance() {
  static AnalyticsService service;
  return service;
}

QCoro::Task<> AnalyticsService::initialize() {
  logger().info(QStringLiteral("Initializing PostHog analytics..."));
  try {
    // Every environment reports (unlike error reports); the settings alone
    // decide, so a development run without them sends nothing.
    const std::optional<QString> host = Config::analyticsHost();
    const std::optional<QString> key = Config::analyticsProjectKey();
    if (!host || !key) {
      logger().warning(QStringLiteral("⚠️ ANALYTICS_HOST or ANALYTICS_PROJECT_KEY not set - analytics disabled"));
      // nullptr selects the overload that takes a client, so this is no recursion; it also drops a
      // client left from an earlier call.
      initialize(nullptr);
      co_return;
    }
    initialize(std::make_unique<HttpAnalyticsClient>(HttpAnalyticsClient::Settings{*host, *key}));
    logger().info(QStringLiteral("✅ PostHog analytics initialized successfully"));
  } catch (const std::exception& e) {
    // Analytics must not stop the start-up, so the failure ends here. If building the client
    // threw, client_ keeps its former value.
    logger().severe(QStringLiteral("❌ Failed to initialize PostHog analytics"), QString::fromUtf8(e.what()));
  }
}

// Destroys any earlier client before the new one sends the opening event, so each call with a
// client sends that event again.
void AnalyticsService::initialize(std::unique_ptr<AnalyticsClient> client) {
  client_ = std::move(client);
  // The client's own life-cycle event.
  if (client_) client_->capture(QStringLiteral("Application Opened"), {});
}

QCoro::Task<> AnalyticsService::trackEvent(QString name, QJsonObject properties) {
  if (client_) client_->capture(name, properties);
  co_return;
}

QCoro::Task<> AnalyticsService::trackScreen(QString name) {
  if (client_) client_->screen(name);
  co_return;
}

QCoro::Task<> AnalyticsService::identify(QString email, QString name) {
  // The email is both the distinct id and a property; both properties go into the set that may be
  // overwritten later.
  if (client_) client_->identify(email, QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("name"), name}}, {});
  co_return;
}

QCoro::Task<> AnalyticsService::identifyFromSettings() {
  if (!users_) {
    logger().warning(QStringLiteral("⚠️ Cannot identify user: no context"));
    co_return;
  }
  // With a source but no signed-in user nothing is sent, and nothing is logged either.
  if (const auto& user = users_->user()) {
    const QString email = user->email;
    const QString name = user->name;
    auto call = identify(email, name);
    co_await call;
  }
}

QCoro::Task<> AnalyticsService::reset() {
  // Only the identity is dropped: client_ stays, so later events still go out.
  if (client_) client_->reset();
  co_return;
}

QCoro::Task<> AnalyticsService::trackFeatureFlagAssignment(QString flagKey, bool value) {
  if (!users_) {
    logger().warning(QStringLiteral("⚠️ Cannot track feature flag \"%1\": no context").arg(flagKey));
    co_return;
  }
  const auto& user = users_->user();
  if (!user || user->email.isEmpty()) {
    logger().warning(QStringLiteral("⚠️ Cannot track feature flag \"%1\": user not identified").arg(flagKey));
    co_return;
  }
  // The flag goes into the set-once properties: if it is reported as true and later as false, the
  // service keeps true.
  if (client_) client_->identify(user->email, {}, QJsonObject{{flagKey, value}});
}

QCoro::Task<> AnalyticsService::trackCalendarNotificationShown(QString eventId, QString platform) {
  const QString event = QStringLiteral("calendar-notification-shown");
  auto call = trackEvent(event, QJsonObject{{QStringLiteral("event_id"), eventId}, {QStringLiteral("platform"), platform}});
  co_await call;
}

QCoro::Task<> AnalyticsService::trackCalendarNotificationSettingsClicked() {
  const QString event = QStringLiteral("calendar-notification-settings-clicked");
  auto call = trackEvent(event);
  co_await call;
}

QCoro::Task<> AnalyticsService::trackCalendarNotificationRecordClicked() {
  const QString event = QStringLiteral("calendar-notification-record-clicked");
  auto call = trackEvent(event);
  co_await call;
}

QCoro::Task<> AnalyticsService::trackCalendarNotificationsToggled(bool enabled, bool hasConnectedCalendar) {
  const QString event = QStringLiteral("calendar-notifications-toggled");
  auto call = trackEvent(event, QJsonObject{{QStringLiteral("enabled"), enabled},
                                            {QStringLiteral("has_connected_calendar"), hasConnectedCalendar}});
  co_await call;
}

QCoro::Task<> AnalyticsService::trackCalendarConnectClicked() {
  const QString event = QStringLiteral("calendar-connect-clicked");
  auto call = trackEvent(event);
  co_await call;
}

}  // namespace app
