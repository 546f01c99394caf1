#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace app {

class SystemTray;

// The menu-bar tray for the subsystems that push their state into it or read
// its two settings: start-up owns one and hands it to them. The state itself
// lives in its SystemTray (start-up gives it its services through
// SystemTray::setDependencies). UI thread only.
class SystemTrayService {
 public:
  // Installed once by start-up before initialize; an unset one is skipped.
  struct Callbacks {
    std::function<void()> onStartDictation;
    std::function<void()> onStopDictation;
    std::function<void()> onPasteLastDictation;
    std::function<bool()> getHasLastDictation;
    // A dictation is starting, listening or being finished: Quit stops it first.
    std::function<bool()> isDictationRunning;
    std::function<QString()> getLastDictationText;
    std::function<void()> onShowCustomVocabulary;
    std::function<void()> onShowDictationHistory;
    std::function<void()> onShowSettings;
    std::function<void()> onShowOutputLanguage;
    std::function<void()> onStartScreenRecording;
    std::function<void()> onStopScreenRecording;
    std::function<void()> onStartAudioRecording;
    std::function<void()> onStopAudioRecording;
    std::function<bool()> getMeetingDetectionEnabled;
    std::function<QCoro::Task<>(bool)> onMeetingDetectionChanged;
    std::function<bool()> getCalendarNotificationsEnabled;
    std::function<QCoro::Task<>(bool)> onCalendarNotificationsChanged;
  };

  static constexpr const char* kDictationModeKey = "dictationMode";
  static constexpr const char* kSoundMutedKey = "soundMuted";

  // A tray without dependencies yet.
  SystemTrayService();
  explicit SystemTrayService(std::unique_ptr<SystemTray> tray);
  ~SystemTrayService();
  SystemTrayService(const SystemTrayService&) = delete;
  SystemTrayService& operator=(const SystemTrayService&) = delete;

  SystemTray& tray() { return *tray_; }
  Callbacks& callbacks();
  // Acts once; never raises. Without a tray on the desktop the app runs
  // without one.
  QCoro::Task<> initialize();
  QCoro::Task<> destroy();
  bool isInitialized() const;
  QCoro::Task<> syncNotificationStates();

  // Pushed states: stored when the value changes; the icon and the menu follow
  // once the tray is up. The same value again does nothing.
  QCoro::Task<> setDictationMode(bool active);
  bool isDictationModeActive() const;
  QCoro::Task<> setScreenRecordingMode(bool active);
  QCoro::Task<> setAudioRecordingMode(bool active);
  bool isScreenRecordingMode() const;
  bool isAudioRecordingMode() const;
  void updateWindowVisibility(bool visible);
  bool isWindowVisible() const;
  QCoro::Task<> refreshContextMenu();
  // The next-meeting entry fetches again at the menu's next build.
  void clearMeetingsCache();

  // "fast" (default), "best" or "answer"; preference "dictationMode".
  QString dictationMode();
  // Preference "soundMuted", default false.
  bool soundMuted();

  // Stops running recordings (bounded), removes the icon, ends the event loop
  // with 0. The tray's Quit entry and the app menu's Quit both end here.
  QCoro::Task<> quit();

 private:
  std::unique_ptr<SystemTray> tray_;
};

}  // namespace app
