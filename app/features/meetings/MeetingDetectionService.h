#pragma once

#include "features/meetings/MeetingChannelClient.h"
#include "features/meetings/MeetingDetectionEvent.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace app {

// The app's client of the runner's meeting detection channel (the detector
// itself lives in the runner). Calls to the runner never fail: each logs its
// failure and returns the default. Runner reports are handled from
// construction on; until the holder sets the callbacks they are only logged.
// UI thread only.
class MeetingDetectionService : public QObject {
  Q_OBJECT

 public:
  struct KnownMeetingApps {
    QStringList browsers;
    QStringList meetingApps;
  };

  explicit MeetingDetectionService(const engine::BinaryMessenger::Endpoint& messenger, QObject* parent = nullptr);

  QCoro::Task<> startMonitoring();
  QCoro::Task<> stopMonitoring();
  QCoro::Task<bool> isMonitoring();
  QCoro::Task<bool> isEnabled();
  QCoro::Task<> setEnabled(bool enabled);
  QCoro::Task<KnownMeetingApps> getKnownMeetingApps();
  QCoro::Task<QStringList> getDisabledApps();
  QCoro::Task<> disableAppNotifications(QString appName);
  QCoro::Task<> enableAppNotifications(QString appName);
  QCoro::Task<> dismissNotification();
  // Tells the runner's detector whether a recording runs (it offers no prompt while one does).
  QCoro::Task<> setRecordingActive(bool active);

  std::function<void(std::optional<QString> recordingType)> onRecordingRequested;
  std::function<void(const QString& appName)> onAppDisabled;
  std::function<void(const QString& appName)> onAppEnabled;
  std::function<void()> onSettingsRequested;

 signals:
  void meetingDetected(const app::MeetingDetectionEvent& event);
  void meetingEnded();

 private:
  void handleRunnerCall(const engine::MethodCall& call);
  QCoro::Task<bool> askBoolean(QString method, QString failurePrefix);

  MeetingChannelClient channel_;
};

}  // namespace app
