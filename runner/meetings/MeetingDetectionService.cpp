#include "runner/meetings/MeetingDetectionService.h"

#include "runner/support/RunnerLog.h"
#include "runner/support/RunnerSettings.h"

#include "platform/windows/ApplicationEnvironment.h"
#include "timing/Clock.h"

#include <QVariantMap>

namespace runner {
namespace {

using namespace std::chrono_literals;

constexpr auto kEnabledKey = "meetingDetectionEnabled";
constexpr auto kDisabledAppsKey = "meetingDetectionDisabledApps";
constexpr auto kDismissedAppKey = "meetingDetectionDismissedApp";
constexpr auto kDismissTimeKey = "meetingDetectionDismissTime";
constexpr double kDismissRestoreLimitSeconds = 900;
constexpr auto kStartupCheckDelay = 500ms;
constexpr auto kPollInterval = 3000ms;

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QDateTime now() { return timing::Clock::current().now(); }
double secondsSince1970(const QDateTime& time) { return double(time.toMSecsSinceEpoch()) / 1000.0; }

}  // namespace

MeetingDetectionService::MeetingDetectionService(RunnerSettings& settings,
                                                 platform::audio_devices::AudioDeviceBackend& audioDevices,
                                                 platform::windows::ApplicationEnvironment& applications)
    : settings_(settings),
      applications_(applications),
      audioMonitor_(audioDevices),
      self_(std::make_shared<MeetingDetectionService*>(this)) {
  loadPreferences();
}

MeetingDetectionService::~MeetingDetectionService() {
  stopMonitoring();
  *self_ = nullptr;
}

void MeetingDetectionService::loadPreferences() {
  isEnabled = settings_.boolean(QString::fromLatin1(kEnabledKey)).value_or(true);
  const auto app = settings_.string(QString::fromLatin1(kDismissedAppKey));
  if (!app) return;
  const double dismissedAt = settings_.number(QString::fromLatin1(kDismissTimeKey)).value_or(0);
  if (dismissedAt <= 0) {
    consoleLine(QStringLiteral("🎯 MeetingDetectionService: No dismiss timestamp for '%1', clearing").arg(*app));
    clearDismissal();
    return;
  }
  const double elapsed = secondsSince1970(now()) - dismissedAt;
  if (elapsed > kDismissRestoreLimitSeconds) {
    consoleLine(QStringLiteral("🎯 MeetingDetectionService: Dismiss for '%1' expired (%2s ago), clearing")
                    .arg(*app)
                    .arg(qint64(elapsed)));
    clearDismissal();
    return;
  }
  dismissedForApp_ = app;
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Restored dismissed app: %1 (dismissed %2s ago)")
                  .arg(*app)
                  .arg(qint64(elapsed)));
}

void MeetingDetectionService::recordDismissal(const std::optional<QString>& appName) {
  dismissedForApp_ = appName;
  if (appName) {
    settings_.setValue(QString::fromLatin1(kDismissedAppKey), *appName);
  } else {
    settings_.remove(QString::fromLatin1(kDismissedAppKey));
  }
  settings_.setValue(QString::fromLatin1(kDismissTimeKey), secondsSince1970(now()));
}

void MeetingDetectionService::clearDismissal() {
  dismissedForApp_.reset();
  settings_.remove(QString::fromLatin1(kDismissedAppKey));
  settings_.remove(QString::fromLatin1(kDismissTimeKey));
}

void MeetingDetectionService::startMonitoring() {
  if (isMonitoring) {
    consoleLine(QStringLiteral("🎯 MeetingDetectionService: Already monitoring"));
    return;
  }
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Starting monitoring..."));
  isMonitoring = true;
  const std::weak_ptr<MeetingDetectionService*> weak = self_;
  audioMonitor_.onMicrophoneStateChanged = [weak](bool inUse) {
    if (const auto self = weak.lock(); self && *self) (*self)->handleMicrophoneStateChange(inUse);
  };
  audioMonitor_.onInputDeviceChanged = [weak](std::optional<QString> name) {
    if (const auto self = weak.lock(); self && *self) (*self)->handleInputDeviceChange(name);
  };
  audioMonitor_.startMonitoring();
  startupCheck_ = timing::Clock::current().singleShot(kStartupCheckDelay, [weak] {
    const auto self = weak.lock();
    if (!self || !*self) return;
    MeetingDetectionService& service = **self;
    if (service.dismissedForApp_ && !service.audioMonitor_.isMicrophoneInUse()) {
      consoleLine(QStringLiteral("🎯 MeetingDetectionService: Mic inactive on startup, clearing dismiss for '%1'")
                      .arg(*service.dismissedForApp_));
      service.clearDismissal();
    }
  });
  appDetectionTimer_ = timing::Clock::current().repeating(kPollInterval, [weak] {
    if (const auto self = weak.lock(); self && *self) (*self)->checkForMeetingApps();
  });
  checkForMeetingApps();
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Monitoring started successfully"));
}

void MeetingDetectionService::stopMonitoring() {
  if (!isMonitoring) return;
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Stopping monitoring..."));
  isMonitoring = false;
  audioMonitor_.stopMonitoring();
  appDetectionTimer_.cancel();
  debounceTimer_.cancel();
  currentlyDetectedApp_.reset();
  frontmostMeetingAppStartTime_.reset();
  lastFrontmostMeetingApp_.reset();
  hideHUD();
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Monitoring stopped"));
}

void MeetingDetectionService::checkForMeetingApps() {
  const auto running = applications_.runningApplications();
  const auto frontmost = applications_.frontmostApplication();
  const bool micInUse = audioMonitor_.isMicrophoneInUse();
  Q_UNUSED(running);
  Q_UNUSED(frontmost);
  lastPolledMicState_ = micInUse;
}

void MeetingDetectionService::handleMicrophoneStateChange(bool inUse) {
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Mic state changed to ") +
              (inUse ? QStringLiteral("IN USE") : QStringLiteral("NOT IN USE")));
}

void MeetingDetectionService::handleInputDeviceChange(const std::optional<QString>& deviceName) {
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Input device changed to: ") +
              deviceName.value_or(QStringLiteral("nil")));
}

void MeetingDetectionService::showHUD(const QString& appName) {
  currentlyDetectedApp_ = appName;
  hudApp_ = appName;
}

void MeetingDetectionService::hideHUD() { hudApp_.reset(); }

void MeetingDetectionService::userDismissedNotification() {
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: User dismissed notification for app: ") +
              currentlyDetectedApp_.value_or(QStringLiteral("unknown")));
  recordDismissal(currentlyDetectedApp_);
  currentlyDetectedApp_.reset();
  hideHUD();
}

void MeetingDetectionService::setRecordingActive(bool active) {
  isRecordingActive_ = active;
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Recording active = ") + boolText(active));
  if (!active) return;
  if (currentlyDetectedApp_) {
    recordDismissal(currentlyDetectedApp_);
    consoleLine(QStringLiteral("🎯 MeetingDetectionService: Set dismissedForApp = %1 (recording started)")
                    .arg(*currentlyDetectedApp_));
  }
  hideHUD();
}

void MeetingDetectionService::setDictationActive(bool active) {
  isDictationActive_ = active;
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Dictation active = ") + boolText(active));
  if (active) hideHUD();
}

void MeetingDetectionService::disableNotificationsForApp(const QString& appName) {
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Disabling notifications for '%1'").arg(appName));
  QStringList apps = disabledApps();
  if (!apps.contains(appName)) {
    apps << appName;
    settings_.setValue(QString::fromLatin1(kDisabledAppsKey), apps);
  }
  hideHUD();
  currentlyDetectedApp_.reset();
  send(QStringLiteral("appNotificationsDisabled"), QVariantMap{{"appName", appName}, {"disabledApps", apps}});
}

void MeetingDetectionService::enableNotificationsForApp(const QString& appName) {
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Enabling notifications for '%1'").arg(appName));
  QStringList apps = disabledApps();
  apps.removeAll(appName);
  settings_.setValue(QString::fromLatin1(kDisabledAppsKey), apps);
  send(QStringLiteral("appNotificationsEnabled"), QVariantMap{{"appName", appName}, {"disabledApps", apps}});
}

QStringList MeetingDetectionService::disabledApps() const {
  return settings_.stringList(QString::fromLatin1(kDisabledAppsKey)).value_or(QStringList{});
}

void MeetingDetectionService::send(const QString& method, const QVariant& arguments) const {
  if (const engine::MethodChannel* channel = methodChannel.get()) channel->invokeMethod(method, arguments);
}

}  // namespace runner
