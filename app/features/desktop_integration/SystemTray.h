#pragma once

#include "engine/BinaryMessenger.h"
#include "features/desktop_integration/SystemTrayService.h"
#include "features/desktop_integration/TrayComponent.h"
#include "services/models/MeetingEvent.h"
#include "services/models/MeetingEventsResponse.h"
#include "services/models/FeatureFlagKey.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace app {

class Preferences;
class WindowControlChannel;

// The menu-bar tray's state and behaviour: the pushed flags, the two
// settings, the icon rule, the full menu with the next meeting, and the
// handlers of its entries. Lives on the UI thread; times come from the
// app's clock. Other subsystems reach it through SystemTrayService.
class SystemTray {
 public:
  using Callbacks = SystemTrayService::Callbacks;

  struct Dependencies {
    // The desktop's icon; none when the desktop has no tray. Unset: the
    // QSystemTrayIcon component when Qt finds a tray.
    std::function<std::unique_ptr<TrayComponent>()> makeComponent;
    // Without a tray at start: calls its argument when a tray host may have
    // come. Unset: a TrayHostWatch on the session bus.
    std::function<std::unique_ptr<QObject>(std::function<void()>)> watchForTrayHost;
    Preferences* preferences = nullptr;  // unset: a store of its own that forgets
    // The runner's window-control channel; unset: the window entries fail.
    const engine::BinaryMessenger::Endpoint* messenger = nullptr;
    // ApiClient.initializeToken; unset: nobody is signed in.
    std::function<QCoro::Task<bool>()> isSignedIn;
    // MeetingService.getFocusOnlineEvents.
    std::function<QCoro::Task<MeetingEventsResponse>()> fetchMeetings;
    // FeatureFlagsService.getFeatureSync; unset: every flag off.
    std::function<bool(FeatureFlagKey)> featureFlag;
    // Opens a URL the default way; unset: QDesktopServices.
    std::function<bool(const QUrl&)> openUrl;
    // Ends the event loop; unset: QCoreApplication::exit.
    std::function<void(int)> exit;
    // How long Quit waits for running recordings to stop.
    std::chrono::milliseconds quitStopDeadline{10000};
  };

  static constexpr auto kMeetingsCacheLifetime = std::chrono::seconds(300);
  static constexpr int kPasteLabelChars = 20;
  static constexpr int kMeetingLabelChars = 50;
  static inline const QString kIdleIcon = QStringLiteral(":/tray/status.svg");
  static inline const QString kBusyIcon = QStringLiteral(":/tray/statusrecording.svg");

  SystemTray();
  explicit SystemTray(Dependencies dependencies);
  ~SystemTray();
  SystemTray(const SystemTray&) = delete;
  SystemTray& operator=(const SystemTray&) = delete;

  // Before initialize; later calls replace what the menu uses from then on.
  void setDependencies(Dependencies dependencies);
  Callbacks& callbacks() { return callbacks_; }

  QCoro::Task<> initialize();
  void destroy();
  bool isInitialized() const { return initialized_; }
  // Whether initialize found a tray on the desktop (false before it ran).
  bool hasTray() const { return component_ != nullptr; }

  QCoro::Task<> setDictationMode(bool active);
  QCoro::Task<> setScreenRecordingMode(bool active);
  QCoro::Task<> setAudioRecordingMode(bool active);
  void updateWindowVisibility(bool visible);
  QCoro::Task<> refreshContextMenu();
  QCoro::Task<> syncNotificationStates();
  void clearMeetingsCache();
  // Starts the entry's handler and returns; an unknown key does nothing.
  void onTrayMenuItemClick(const TrayMenuItem& item);
  void onTrayButton(TrayComponent::ButtonEvent event);
  QCoro::Task<> quit();

  bool dictationActive() const { return dictationActive_; }
  bool screenRecordingActive() const { return screenRecordingActive_; }
  bool audioRecordingActive() const { return audioRecordingActive_; }
  bool windowVisible() const { return windowVisible_; }
  QString dictationMode();
  bool soundMuted();
  std::optional<MeetingEvent> nextMeeting() const { return nextMeeting_; }
  std::optional<QString> meetingsError() const { return meetingsError_; }

  // The menu from the current state, without fetching.
  TrayMenu buildMenuItems() const;
  QString iconResource() const;
  // The labels of the paste and next-meeting entries.
  static QString pasteLabel(const QString& text);
  static QString meetingLabel(const MeetingEvent& meeting, const QDateTime& now);
  // The earliest of `events` that starts after `now`.
  static std::optional<MeetingEvent> nextOf(const QList<MeetingEvent>& events, const QDateTime& now);

 private:
  QCoro::Task<> rebuildMenu();
  bool meetingsFetchDue() const;
  QCoro::Task<> fetchMeetingsIfDue();
  QCoro::Task<> fetchMeetings();
  void updateIcon();
  // Stores a pushed flag; on a change the icon and menu follow once the tray is up.
  QCoro::Task<> setPushedFlag(bool& flag, bool active);
  void loadPreferences();
  Preferences& preferences() const;
  WindowControlChannel* windowControl();

  QCoro::Task<> handle(QString key);
  QCoro::Task<> pickMode(QString mode);
  QCoro::Task<> toggleSound();
  void toggleRecording(bool screen);
  void stopActiveRecording();
  QCoro::Task<> retryMeetings();
  void openNextMeeting();
  QCoro::Task<> toggleSwitch(bool meetingDetection);
  QCoro::Task<> toggleWindow();
  QCoro::Task<> stopRecordingsBeforeQuit();
  void watchForTrayHost();

  Dependencies deps_;
  Callbacks callbacks_;
  std::unique_ptr<TrayComponent> component_;
  std::unique_ptr<QObject> trayHostWatch_;
  std::unique_ptr<WindowControlChannel> windowControl_;
  mutable std::unique_ptr<Preferences> ownPreferences_;  // when the dependencies name none
  // Guards coroutines that outlive a replaced tray (tests).
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  bool initialized_ = false;
  bool initializing_ = false;
  bool noTrayLogged_ = false;
  bool windowVisible_ = true;  // the main window opens shown
  bool dictationActive_ = false;
  bool screenRecordingActive_ = false;
  bool audioRecordingActive_ = false;
  bool preferencesLoaded_ = false;
  QString dictationMode_ = QStringLiteral("fast");
  bool soundMuted_ = false;
  std::optional<MeetingEvent> nextMeeting_;
  std::optional<QDateTime> lastMeetingsFetch_;
  std::optional<QString> meetingsError_;
  bool meetingDetectionOn_ = false;
  bool calendarRemindersOn_ = false;
  // One meeting request at a time: a build during a fetch uses what is cached.
  bool fetchInFlight_ = false;
  quint64 meetingsGeneration_ = 0;  // bumped by clearMeetingsCache
  bool quitting_ = false;
};

}  // namespace app
