#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace app {

class SystemTray;

// The static face of the menu-bar tray for the subsystems that push their
// state into it or read its two settings. The state itself lives in one
// SystemTray object (made on first use; start-up gives it its services
// through SystemTray::setDependencies). UI thread only.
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

  // The process's tray.
  static SystemTray& tray();
  // Replaces the process's tray (tests); none: a fresh one on next use.
  static void install(std::unique_ptr<SystemTray> tray);

  static Callbacks& callbacks();
  // Acts once; never raises. Without a tray on the desktop the app runs
  // without one.
  static QCoro::Task<> initialize();
  static QCoro::Task<> destroy();
  static bool isInitialized();
  static QCoro::Task<> syncNotificationStates();

  // Pushed states: stored when the value changes; the icon and the menu follow
  // once the tray is up. The same value again does nothing.
  static QCoro::Task<> setDictationMode(bool active);
  static bool isDictationModeActive();
  static QCoro::Task<> setScreenRecordingMode(bool active);
  static QCoro::Task<> setAudioRecordingMode(bool active);
  static bool isScreenRecordingMode();
  static bool isAudioRecordingMode();
  static void updateWindowVisibility(bool visible);
  static bool isWindowVisible();
  static QCoro::Task<> refreshContextMenu();
  // The next-meeting entry fetches again at the menu's next build.
  static void clearMeetingsCache();

  // "fast" (default), "best" or "answer"; preference "dictationMode".
  static QString dictationMode();
  // Preference "soundMuted", default false.
  static bool soundMuted();

  // Stops running recordings (bounded), removes the icon, ends the event loop
  // with 0. The tray's Quit entry and the app menu's Quit both end here.
  static QCoro::Task<> quit();

  // Back to the state at process start (tests).
  static void reset();
};

}  // namespace app
