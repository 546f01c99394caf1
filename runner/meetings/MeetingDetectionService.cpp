#include "runner/meetings/MeetingDetectionService.h"

#include "runner/support/RunnerLog.h"
#include "runner/support/RunnerSettings.h"

#include "timing/Clock.h"

#include <QVariantMap>

namespace runner {
namespace {

constexpr auto kEnabledKey = "meetingDetectionEnabled";
constexpr auto kDisabledAppsKey = "meetingDetectionDisabledApps";
constexpr auto kDismissedAppKey = "meetingDetectionDismissedApp";
constexpr auto kDismissTimeKey = "meetingDetectionDismissTime";

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

MeetingDetectionService::MeetingDetectionService(RunnerSettings& settings) : settings_(settings) {
  isEnabled = settings_.boolean(QString::fromLatin1(kEnabledKey)).value_or(true);
}

void MeetingDetectionService::startMonitoring() {
  if (isMonitoring) {
    consoleLine(QStringLiteral("🎯 MeetingDetectionService: Already monitoring"));
    return;
  }
  isMonitoring = true;
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Started monitoring"));
}

void MeetingDetectionService::stopMonitoring() {
  if (!isMonitoring) return;
  isMonitoring = false;
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Stopped monitoring"));
}

void MeetingDetectionService::showHUD(const QString& appName) {
  detectedApp_ = appName;
  hudApp_ = appName;
}

void MeetingDetectionService::hideHUD() { hudApp_.reset(); }

void MeetingDetectionService::userDismissedNotification() {
  rememberDismissal();
  hideHUD();
}

void MeetingDetectionService::setRecordingActive(bool active) {
  recordingActive_ = active;
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Recording active = ") + boolText(active));
  if (active) rememberDismissal();
}

void MeetingDetectionService::setDictationActive(bool active) {
  dictationActive_ = active;
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Dictation active = ") + boolText(active));
  if (active) hideHUD();
}

void MeetingDetectionService::disableNotificationsForApp(const QString& appName) {
  QStringList apps = disabledApps();
  if (!apps.contains(appName)) apps << appName;
  settings_.setValue(QString::fromLatin1(kDisabledAppsKey), apps);
  hideHUD();
  send(QStringLiteral("appNotificationsDisabled"), QVariantMap{{"appName", appName}, {"disabledApps", apps}});
}

void MeetingDetectionService::enableNotificationsForApp(const QString& appName) {
  QStringList apps = disabledApps();
  apps.removeAll(appName);
  settings_.setValue(QString::fromLatin1(kDisabledAppsKey), apps);
  send(QStringLiteral("appNotificationsEnabled"), QVariantMap{{"appName", appName}, {"disabledApps", apps}});
}

QStringList MeetingDetectionService::disabledApps() const {
  return settings_.stringList(QString::fromLatin1(kDisabledAppsKey)).value_or(QStringList{});
}

void MeetingDetectionService::rememberDismissal() {
  if (!detectedApp_) return;
  settings_.setValue(QString::fromLatin1(kDismissedAppKey), *detectedApp_);
  settings_.setValue(QString::fromLatin1(kDismissTimeKey),
                     double(timing::Clock::current().now().toMSecsSinceEpoch()) / 1000.0);
}

void MeetingDetectionService::send(const QString& method, const QVariant& arguments) const {
  if (const engine::MethodChannel* channel = methodChannel.get()) channel->invokeMethod(method, arguments);
}

}  // namespace runner
