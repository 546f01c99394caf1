/*
 * Keeps the on/off state of calendar reminders in step with the session, a feature flag and the
 * calendar connection. A sign-in starts an asynchronous set-up that asks for the flag, then the
 * calendar, then the stored setting, and only then hooks up the service's callbacks and starts
 * polling. A sign-out stops polling and raises a session number, by which a set-up still waiting
 * notices that it is out of date. Later changes come through the switch, a fresh calendar check or
 * a flag update, and listeners learn of them through one signal.
 */
#include "features/meetings/CalendarEventNotificationProvider.h"

#include "features/desktop_integration/SystemTrayService.h"
#include "features/meetings/MeetingService.h"
#include "features/session/AppState.h"
#include "features/tags/FeatureFlagsProvider.h"
#include "services/AnalyticsService.h"

#include <QPointer>

namespace app {
namespace {

const Logger& logger() {
  // Built on first use rather than during static initialization.
  static const Logger instance(QStringLiteral("CalendarEventNotificationProvider"));
  return instance;
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

constexpr FeatureFlagKey kFlag = FeatureFlagKey::featureCalendarEventNotifications;

}  // namespace

CalendarEventNotificationProvider::CalendarEventNotificationProvider(AppState& appState,
                                                                     FeatureFlagSource* featureFlags,
                                                                     CalendarEventNotificationService& service,
                                                                     MeetingService& meetings,
                                                                     AnalyticsService& analytics,
                                                                     SystemTrayService* tray, QObject* parent)
    : QObject(parent),
      service_(service),
      meetings_(meetings),
      analytics_(analytics),
      appState_(appState),
      featureFlags_(featureFlags),
      tray_(tray) {
  // Only this concrete type has a signal to listen to. With null or another source the connection
  // stays empty, and disconnecting it later does nothing.
  if (auto* provider = dynamic_cast<FeatureFlagsProvider*>(featureFlags)) {
    flagsListener_ =
        connect(provider, &FeatureFlagsProvider::changed, this, &CalendarEventNotificationProvider::onFlagsChanged);
  }
  appStateListener_ =
      connect(&appState_, &AppState::changed, this, &CalendarEventNotificationProvider::onSessionChanged);
  // The session may already be loaded when this object is built, in which case no signal would
  // announce it.
  onSessionChanged();
}

// Signed in means that the status has succeeded and the initial data is there. The app state's
// signal can fire for other reasons, so only a change of this combined value goes further.
void CalendarEventNotificationProvider::onSessionChanged() {
  const bool signedIn = appState_.status() == RequestStatus::succeeded && appState_.hasInitialData();
  if (signedIn == signedIn_) return;
  signedIn_ = signedIn;
  // Has to rise before initialize() reads it. The first sign-in makes it 1 and its set-up
  // remembers 1; a sign-out makes it 2, so that set-up stops at its next check.
  ++session_;
  if (signedIn) {
    // A QCoro task starts at once and runs on after this handle is gone.
    auto start = initialize();  // not awaited
    return;
  }
  // Signed out: the service would answer every poll with 401 until the next sign-in.
  logger().info(QStringLiteral("Signed out: calendar reminders wait for the next sign-in"));
  service_.stopPolling();
  // Clearing this lets the next sign-in run the set-up again; the values below go back to their
  // initial state, with loading true until that set-up ends.
  initStarted_ = false;
  isEnabled_ = false;
  hasCalendar_ = false;
  isLoading_ = true;
  emit changed();
}

CalendarEventNotificationProvider::~CalendarEventNotificationProvider() { dispose(); }

// Can run more than once, as the destructor calls it again. The service is held by reference and
// must still exist here; its callbacks are cleared because they capture this object.
void CalendarEventNotificationProvider::dispose() {
  disconnect(appStateListener_);
  disconnect(flagsListener_);
  service_.stopPolling();
  service_.onRecordingRequested = {};
  service_.onSettingsRequested = {};
}

// Acts only when the flag differs from the state held here, so repeated signals with the same
// value do nothing.
void CalendarEventNotificationProvider::onFlagsChanged() {
  const bool now = featureFlags_ && featureFlags_->getFlag(kFlag);
  if (now && !featureEnabled_) {
    logger().info(QStringLiteral("Feature flag enabled via tag update — running full init"));
    featureEnabled_ = true;
    // An earlier set-up that ended at a disabled flag left this true, and initialize() would
    // return at once. If nobody is signed in it still returns, and the next sign-in does the work.
    initStarted_ = false;
    emit changed();
    auto start = initialize();  // not awaited
  } else if (!now && featureEnabled_) {
    // Polling that runs goes on until the next launch or switch.
    logger().info(QStringLiteral("Feature flag disabled via tag update"));
    featureEnabled_ = false;
    emit changed();
  }
}

QCoro::Task<> CalendarEventNotificationProvider::initialize() {
  if (initStarted_ || !signedIn_) co_return;
  initStarted_ = true;
  const quint64 session = session_;
  QPointer<CalendarEventNotificationProvider> self(this);
  // Checked after the awaits below, before members are used again. The pointer is tested first
  // because the object may have been destroyed in the meantime, and then the session number can't
  // be read.
  const auto current = [&] { return self && self->session_ == session; };

  bool flag = false;
  if (featureFlags_) {
    auto assigned = featureFlags_->ensureAssigned(kFlag);
    flag = co_await assigned;
  }
  if (!current()) co_return;
  if (!flag) {
    logger().info(QStringLiteral("Calendar event notification feature flag is disabled"));
    // Loading ends here too, so readers don't wait for a set-up that has nothing more to do. A new
    // sign-in or the flag turning on starts another.
    isLoading_ = false;
    featureEnabled_ = false;
    emit changed();
    co_return;
  }
  featureEnabled_ = true;

  // Comes before the stored setting is applied, because a stored true counts only with a calendar:
  // stored true and no calendar gives false.
  auto connection = checkCalendarConnection();
  co_await connection;
  if (!current()) co_return;
  auto enabled = service_.isEnabled();
  const bool stored = co_await enabled;
  if (!current()) co_return;
  // Without a calendar reminders read as off here; the runner keeps its setting.
  isEnabled_ = stored && hasCalendar_;

  // The callbacks are in place before polling starts, so a reminder from the first poll finds
  // them. The handler is looked up when called, so start-up may install it later.
  service_.onRecordingRequested = [this](std::optional<QString> type) {
    logger().info(QStringLiteral("Recording requested from calendar event HUD"));
    if (onStartRecording) onStartRecording(std::move(type));
  };
  service_.onSettingsRequested = [this] {
    logger().info(QStringLiteral("Open settings requested from calendar event HUD"));
    if (onOpenSettings) onOpenSettings();
  };

  if (isEnabled_ && hasCalendar_) {
    auto start = service_.startPolling();
    co_await start;
    if (!current()) co_return;
  }

  isLoading_ = false;
  emit changed();
  logger().info(QStringLiteral("CalendarEventNotificationProvider initialized: enabled=%1, hasCalendar=%2")
                    .arg(boolText(isEnabled_), boolText(hasCalendar_)));
  // The tray comes last, after the state is final and listeners have been told.
  auto sync = syncTray();
  co_await sync;
}

QCoro::Task<> CalendarEventNotificationProvider::syncTray() {
  if (!tray_) co_return;
  auto sync = tray_->syncNotificationStates();
  co_await sync;
}

// Doesn't pass a failed request on: a standard exception is logged and reads as no calendar, so
// the set-up carries on with reminders off.
QCoro::Task<> CalendarEventNotificationProvider::checkCalendarConnection() {
  try {
    auto fetch = meetings_.getFocusOnlineEvents();
    const MeetingEventsResponse response = co_await fetch;
    hasCalendar_ = response.hasConnectedCalendar();
    logger().info(QStringLiteral("Calendar connection status: ") + boolText(hasCalendar_));
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Failed to check calendar connection: ") + QString::fromUtf8(e.what()));
    hasCalendar_ = false;
  }
}

QCoro::Task<> CalendarEventNotificationProvider::setEnabled(bool enabled) {
  if (enabled == isEnabled_) co_return;
  if (enabled && !hasCalendar_) {
    logger().info(QStringLiteral("Cannot enable calendar notifications: no calendar connected"));
    co_return;
  }
  // Set before the await, so a second call with the same value returns at the first check while
  // the setting is still being stored. Listeners hear of it once the store is done.
  isEnabled_ = enabled;
  auto store = service_.setEnabled(enabled);
  co_await store;
  emit changed();
  logger().info(QStringLiteral("Calendar event notifications enabled: ") + boolText(enabled));
  auto track = analytics_.trackCalendarNotificationsToggled(enabled, hasCalendar_);
  co_await track;
  auto sync = syncTray();
  co_await sync;
}

// Signals once for the connection and, if reminders have to go off, again after that. Unlike the
// set-up, which leaves the stored setting alone, this writes false to it, so a calendar connected
// later needs the switch turned on again.
QCoro::Task<> CalendarEventNotificationProvider::refreshCalendarConnection() {
  auto connection = checkCalendarConnection();
  co_await connection;
  emit changed();
  if (hasCalendar_ || !isEnabled_) co_return;
  isEnabled_ = false;
  auto store = service_.setEnabled(false);
  co_await store;
  service_.stopPolling();
  emit changed();
}

}  // namespace app
