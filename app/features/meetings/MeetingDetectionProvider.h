#pragma once

#include "features/meetings/MeetingDetectionService.h"

#include <QMetaObject>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace app {

class AppState;
class FeatureFlagSource;
class SystemTrayService;

// The state of meeting detection as the settings screen and the tray read
// it. Everything durable lives in the runner's user defaults; this holder
// mirrors it and writes every change back. Gated by featureMeetingDetection:
// with the flag off it ends its start-up inactive and never asks the runner
// to monitor. Starts once the initial data has loaded. UI thread only.
class MeetingDetectionProvider : public QObject {
  Q_OBJECT

 public:
  // A FeatureFlagsProvider as `featureFlags` is also listened to; null
  // reads as the flag off. The tray shows the enabled flag; none: no tray is told.
  MeetingDetectionProvider(AppState& appState, FeatureFlagSource* featureFlags, MeetingDetectionService& service,
                           SystemTrayService* tray = nullptr, QObject* parent = nullptr);
  ~MeetingDetectionProvider() override;

  bool isEnabled() const { return isEnabled_; }
  bool isMonitoring() const { return isMonitoring_; }
  bool isLoading() const { return isLoading_; }
  const QStringList& disabledApps() const { return disabledApps_; }
  // Known applications and browsers without the muted ones, in code-unit order.
  QStringList availableApps() const;

  QCoro::Task<> setEnabled(bool enabled);
  QCoro::Task<> startMonitoring();
  QCoro::Task<> stopMonitoring();
  QCoro::Task<> dismissNotification();
  QCoro::Task<> setRecordingActive(bool active);
  QCoro::Task<> disableAppNotifications(QString appName);
  QCoro::Task<> enableAppNotifications(QString appName);
  void dispose();

  // A flag that turns on after a start-up that found it off takes effect at the next launch.
  void onFlagsChanged();

  // Installed by start-up.
  std::function<void(std::optional<QString> recordingType)> onStartRecording;
  std::function<void()> onOpenSettings;

 signals:
  void changed();

 private:
  QCoro::Task<> initialize();
  QCoro::Task<> loadDisabledAppsFromNative();
  QCoro::Task<> setMonitoring(bool monitoring);
  QCoro::Task<> changeMuting(QString appName, bool mute);
  QCoro::Task<> syncTray();

  MeetingDetectionService& service_;
  AppState& appState_;
  FeatureFlagSource* featureFlags_;
  SystemTrayService* tray_;  // none: no tray is told
  bool isEnabled_ = false;
  bool isMonitoring_ = false;
  bool isLoading_ = true;
  QStringList disabledApps_;
  QStringList knownMeetingApps_;
  QStringList knownBrowsers_;
  bool initStarted_ = false;
  QMetaObject::Connection appStateListener_;
  QMetaObject::Connection flagsListener_;
  QMetaObject::Connection detectedSubscription_;
  QMetaObject::Connection endedSubscription_;
};

}  // namespace app
