#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

namespace app {

// The owner of the menu-bar tray. For now it keeps the callbacks the
// start-up sets and whether the main window is shown; the tray itself
// (icon and menu) comes with the desktop-integration feature.
class SystemTrayService {
 public:
  struct Callbacks {
    std::function<void()> onStartDictation;
    std::function<void()> onStopDictation;
    std::function<void()> onPasteLastDictation;
    std::function<bool()> getHasLastDictation;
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
    std::function<void(bool)> onMeetingDetectionChanged;
    std::function<bool()> getCalendarNotificationsEnabled;
    std::function<void(bool)> onCalendarNotificationsChanged;
  };

  static Callbacks& callbacks();
  // Acts once; never raises.
  static QCoro::Task<> initialize();
  static bool isInitialized();
  static QCoro::Task<> syncNotificationStates();
  // The tray's recording modes: stored when the value changes (the icon and
  // menu follow once the tray exists); nothing when unchanged.
  static QCoro::Task<> setScreenRecordingMode(bool active);
  static QCoro::Task<> setAudioRecordingMode(bool active);
  static bool isScreenRecordingMode();
  static bool isAudioRecordingMode();
  // The tray's dictation flag (its icon and the New/Stop Dictation entry).
  static QCoro::Task<> setDictationMode(bool active);
  static bool isDictationModeActive();
  // Rebuilds the menu once the tray exists ("Paste Last" shows the new text).
  static QCoro::Task<> refreshContextMenu();
  // The clean-up mode the menu chose: "fast" (default), "best" or "answer"
  // (preference "dictationMode").
  static QString dictationMode();
  // "Mute Beeping Indicators" (preference "soundMuted", default false).
  static bool soundMuted();
  static constexpr const char* kDictationModeKey = "dictationMode";
  static constexpr const char* kSoundMutedKey = "soundMuted";
  // Back to the state at process start (tests).
  static void reset();
  static void updateWindowVisibility(bool visible);
  // The next-meeting entry fetches again at the menu's next build.
  static void clearMeetingsCache();
  static bool isWindowVisible();
};

}  // namespace app
