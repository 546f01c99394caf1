/*
 * Keeps a copy of the runner's meeting detection settings and sends changes through
 * MeetingDetectionService. Start-up runs once, triggered by the initial data or by a flag change,
 * whichever comes first: it checks the flag, reads the runner's state, installs the callbacks and
 * only then starts monitoring if needed. Later requests await the service, and changes to the copy
 * are announced with the changed signal. The callbacks placed in the service point back to this
 * object, so dispose must clear them before it goes.
 */
#include "features/meetings/MeetingDetectionProvider.h"

#include "features/desktop_integration/SystemTrayService.h"
#include "features/meetings/InitialDataReady.h"
#include "features/session/AppState.h"
#include "features/tags/FeatureFlagsProvider.h"

#include <QPointer>

#include <algorithm>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("MeetingDetectionProvider"));
  return instance;
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString listText(const QStringList& list) { return QLatin1Char('[') + list.join(QStringLiteral(", ")) + QLatin1Char(']'); }

}  // namespace

MeetingDetectionProvider::MeetingDetectionProvider(AppState& appState, FeatureFlagSource* featureFlags,
                                                   MeetingDetectionService& service, SystemTrayService* tray,
                                                   QObject* parent)
    : QObject(parent), service_(service), appState_(appState), featureFlags_(featureFlags), tray_(tray) {
  // dynamic_cast of a null pointer gives null, so an absent flag source skips this branch too.
  if (auto* provider = dynamic_cast<FeatureFlagsProvider*>(featureFlags)) {
    flagsListener_ = connect(provider, &FeatureFlagsProvider::changed, this, &MeetingDetectionProvider::onFlagsChanged);
  }
  // With the data already loaded this runs the first part of initialize inside the constructor,
  // before the creator can set onStartRecording or onOpenSettings. That is why those two are
  // looked up when they fire and not copied.
  appStateListener_ = InitialDataReady::whenLoaded(appState_, this, [this] {
    auto start = initialize();  // not awaited
  });
}

MeetingDetectionProvider::~MeetingDetectionProvider() { dispose(); }

// Can be called early and again by the destructor: disconnecting an empty or ended connection does
// nothing. The service is only referenced and may live on, so lambdas left in it would call into a
// destroyed object.
void MeetingDetectionProvider::dispose() {
  disconnect(appStateListener_);
  disconnect(flagsListener_);
  disconnect(detectedSubscription_);
  disconnect(endedSubscription_);
  service_.onRecordingRequested = {};
  service_.onAppDisabled = {};
  service_.onAppEnabled = {};
  service_.onSettingsRequested = {};
}

void MeetingDetectionProvider::onFlagsChanged() {
  // Can begin start-up before the initial data has loaded, once the flag reads on; the later call
  // from whenLoaded then returns at the initStarted_ test.
  if (initStarted_ || !featureFlags_ || !featureFlags_->getFlag(FeatureFlagKey::featureMeetingDetection)) return;
  auto start = initialize();  // not awaited
}

QCoro::Task<> MeetingDetectionProvider::initialize() {
  if (initStarted_) co_return;
  // Set before the first wait, so a second trigger during that wait cannot connect the signals and
  // start monitoring twice.
  initStarted_ = true;

  bool flag = false;
  if (featureFlags_) {
    auto assigned = featureFlags_->ensureAssigned(FeatureFlagKey::featureMeetingDetection);
    flag = co_await assigned;
  }
  if (!flag) {
    logger().info(QStringLiteral("Meeting detection feature flag is disabled"));
    // isLoading_ begins as true and has to be cleared on this path as well, or readers would see a
    // start-up that never ends.
    isLoading_ = false;
    emit changed();
    co_return;
  }

  auto enabled = service_.isEnabled();
  isEnabled_ = co_await enabled;
  auto monitoring = service_.isMonitoring();
  isMonitoring_ = co_await monitoring;
  // Emits changed while isLoading_ is still true, so listeners may read the muted list before the
  // known apps have arrived.
  auto disabled = loadDisabledAppsFromNative();
  co_await disabled;
  auto known = service_.getKnownMeetingApps();
  const MeetingDetectionService::KnownMeetingApps apps = co_await known;
  knownMeetingApps_ = apps.meetingApps;
  knownBrowsers_ = apps.browsers;

  // Each of these is a single slot in the service: assigning replaces whatever was there, and
  // dispose empties it.
  service_.onRecordingRequested = [this](std::optional<QString> type) {
    logger().info(QStringLiteral("Recording requested from meeting detection"));
    if (onStartRecording) onStartRecording(std::move(type));
  };
  // The name serves the log only; the whole list is read again from the runner.
  service_.onAppDisabled = [this](const QString& name) {
    logger().info(QStringLiteral("App disabled from native HUD: ") + name);
    auto reload = loadDisabledAppsFromNative();  // not awaited
  };
  service_.onAppEnabled = [this](const QString& name) {
    logger().info(QStringLiteral("App enabled from native: ") + name);
    auto reload = loadDisabledAppsFromNative();  // not awaited
  };
  service_.onSettingsRequested = [this] {
    logger().info(QStringLiteral("Open settings requested from native HUD"));
    if (onOpenSettings) onOpenSettings();
  };
  // The event itself is not kept. The signal only prompts listeners to read the state again, and
  // the stored connection lets dispose end it.
  detectedSubscription_ = connect(&service_, &MeetingDetectionService::meetingDetected, this,
                                  [this](const MeetingDetectionEvent& event) {
                                    emit changed();
                                    logger().info(QStringLiteral("Meeting detected: ") + event.appName);
                                  });
  endedSubscription_ = connect(&service_, &MeetingDetectionService::meetingEnded, this, [this] {
    emit changed();
    logger().info(QStringLiteral("Meeting ended"));
  });

  // Enabled with monitoring off leads to one start; if the runner reports that it is monitoring
  // already, none is sent. The handlers above are in place by now, so a detection that follows the
  // start at once finds them.
  if (isEnabled_ && !isMonitoring_) {
    auto start = startMonitoring();
    co_await start;
  }

  // Cleared before the signal, so listeners that read the state in response see start-up as
  // finished.
  isLoading_ = false;
  emit changed();
  logger().info(QStringLiteral("MeetingDetectionProvider initialized: enabled=%1, monitoring=%2, disabledApps=%3")
                    .arg(boolText(isEnabled_), boolText(isMonitoring_), listText(disabledApps_)));
  auto sync = syncTray();
  co_await sync;
}

// The old list stays readable until the answer arrives and is then replaced whole.
QCoro::Task<> MeetingDetectionProvider::loadDisabledAppsFromNative() {
  logger().info(QStringLiteral("Loading disabled apps from native UserDefaults"));
  auto fetch = service_.getDisabledApps();
  disabledApps_ = co_await fetch;
  emit changed();
  logger().info(QStringLiteral("Loaded disabled apps from native: ") + listText(disabledApps_));
}

// Names are compared exactly, case included. Known apps "b" and "A" with a browser "C" give A, C,
// b; with "C" muted they give A, b.
QStringList MeetingDetectionProvider::availableApps() const {
  QStringList out;
  for (const QStringList* names : {&knownMeetingApps_, &knownBrowsers_}) {
    for (const QString& name : *names) {
      if (!disabledApps_.contains(name)) out << name;
    }
  }
  // Plain code-unit order: upper case before lower case.
  std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
  return out;
}

QCoro::Task<> MeetingDetectionProvider::setEnabled(bool enabled) {
  if (enabled == isEnabled_) co_return;
  // Changed before the runner has stored it, so readers see the new value at once and a second
  // request for the same value returns at the test above.
  isEnabled_ = enabled;
  auto store = service_.setEnabled(enabled);
  co_await store;
  auto follow = setMonitoring(enabled);
  co_await follow;
  // Needed besides the signal from setMonitoring, which stays silent when monitoring already
  // matches the request.
  emit changed();
  logger().info(QStringLiteral("Meeting detection enabled: ") + boolText(enabled));
  auto sync = syncTray();
  co_await sync;
}

QCoro::Task<> MeetingDetectionProvider::syncTray() {
  if (!tray_) co_return;
  auto sync = tray_->syncNotificationStates();
  co_await sync;
}

// This and stopMonitoring are plain functions, not coroutines: they hand on the task of
// setMonitoring, which the caller awaits.
QCoro::Task<> MeetingDetectionProvider::startMonitoring() { return setMonitoring(true); }

QCoro::Task<> MeetingDetectionProvider::stopMonitoring() { return setMonitoring(false); }

// Follows the request, not the runner's answer: the service swallows failures.
QCoro::Task<> MeetingDetectionProvider::setMonitoring(bool monitoring) {
  if (isMonitoring_ == monitoring) co_return;
  auto call = monitoring ? service_.startMonitoring() : service_.stopMonitoring();
  co_await call;
  // Set only after the call has ended, so isMonitoring does not report a request that is still
  // under way.
  isMonitoring_ = monitoring;
  emit changed();
  logger().info(monitoring ? QStringLiteral("Started meeting detection monitoring")
                           : QStringLiteral("Stopped meeting detection monitoring"));
}

QCoro::Task<> MeetingDetectionProvider::dismissNotification() {
  // Record requests start this without waiting for it.
  const QPointer<MeetingDetectionProvider> self(this);
  auto dismiss = service_.dismissNotification();
  co_await dismiss;
  // The object may be destroyed during the wait. The QPointer lives in the coroutine and turns
  // null then, so no member is touched.
  if (self) emit changed();
}

QCoro::Task<> MeetingDetectionProvider::setRecordingActive(bool active) {
  auto telling = service_.setRecordingActive(active);
  co_await telling;
}

QCoro::Task<> MeetingDetectionProvider::disableAppNotifications(QString appName) {
  // Decided by the list from the last answer: a name already muted sends nothing to the runner.
  if (disabledApps_.contains(appName)) {
    logger().info(QStringLiteral("disableAppNotifications: %1 already in list").arg(appName));
    co_return;
  }
  auto change = changeMuting(appName, true);
  co_await change;
}

QCoro::Task<> MeetingDetectionProvider::enableAppNotifications(QString appName) {
  if (!disabledApps_.contains(appName)) co_return;
  auto change = changeMuting(appName, false);
  co_await change;
}

// The list shown is always the runner's, never a local edit.
QCoro::Task<> MeetingDetectionProvider::changeMuting(QString appName, bool mute) {
  logger().info(mute ? QStringLiteral("disableAppNotifications: Adding %1 via native").arg(appName)
                     : QStringLiteral("enableAppNotifications: Removing %1 via native").arg(appName));
  auto change = mute ? service_.disableAppNotifications(appName) : service_.enableAppNotifications(appName);
  co_await change;
  // Awaited, so the caller resumes with the list the runner now reports; a change the runner did
  // not take shows as an unchanged list.
  auto reload = loadDisabledAppsFromNative();
  co_await reload;
  logger().info((mute ? QStringLiteral("Disabled notifications for: ") : QStringLiteral("Enabled notifications for: ")) +
                appName);
}

}  // namespace app
