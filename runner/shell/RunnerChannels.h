#pragma once

#include "runner/channels/WindowControlServices.h"

#include <QObject>

#include <memory>

namespace engine {
class EngineView;
}

namespace platform::capture {
class PulseConnection;
}

namespace runner {

class AppDelegate;
class CalendarEventNativeService;
class CalendarEventsChannel;
class MacRecorderChannel;
class MacRecorderEventsChannel;
class MainWindow;
class MeetingDetectionChannel;
class MeetingDetectionService;
class NativeDictationAudioCapture;
class NativeDictationAudioChannel;
class NativeNotificationChannel;
class MacNativeApiClient;
class UploadEngine;
class UploadSessionStore;
class NativeUploadConfigChannel;
class PermissionsChannel;
class Recorder;
class RecordingRecoveryChannel;
class RunnerSettings;
struct SegmentBackupLocations;
class ScreenCaptureChannel;
class SoundLevelStreamHandler;
class UpdaterBridge;
class UploadNotificationCenter;
class UploadServiceChannel;
class VoiceRecorderChannel;
class WindowCollectionChannel;
class WindowControlChannel;

// Every channel handler of one engine, registered in the fixed order of the
// channel table (engine/ChannelNames.h). A child of the engine's messenger,
// so the handlers, and what they lend to the facilities, go with it.
// Thread: main thread.
class RunnerChannels : public QObject {
  Q_OBJECT

 public:
  // The facilities the handlers use; each outlives the channels.
  struct Facilities {
    MainWindow& window;
    Recorder& recorder;
    MeetingDetectionService& meetingDetection;
    CalendarEventNativeService& calendarEvents;
    RunnerSettings& settings;
    platform::capture::PulseConnection& soundServer;
    const SegmentBackupLocations& backupLocations;
    MacNativeApiClient& apiClient;
    UploadEngine& uploads;
    UploadSessionStore& uploadSessions;
    // The application delegate; null while there is none.
    AppDelegate* delegate = nullptr;
    WindowControlServices windowControl;
    // The upload engine's and chunk writers' notifications; none in tests that leave them out.
    UploadNotificationCenter* uploadNotifications = nullptr;
  };

  RunnerChannels(engine::EngineView& engine, Facilities facilities);
  ~RunnerChannels() override;

  MacRecorderEventsChannel& recorderEvents() const { return *recorderEvents_; }
  WindowControlChannel& windowControl() const { return *windowControl_; }
  UpdaterBridge& updater() const { return *updater_; }

 private:
  std::unique_ptr<UploadServiceChannel> uploadService_;
  std::unique_ptr<VoiceRecorderChannel> voiceRecorder_;
  std::shared_ptr<SoundLevelStreamHandler> soundLevel_;
  std::unique_ptr<NativeNotificationChannel> notification_;
  std::unique_ptr<MacRecorderChannel> recorder_;
  std::unique_ptr<NativeUploadConfigChannel> uploadConfig_;
  std::unique_ptr<PermissionsChannel> permissions_;
  std::unique_ptr<ScreenCaptureChannel> screenCapture_;
  std::unique_ptr<WindowCollectionChannel> windowCollection_;
  std::unique_ptr<RecordingRecoveryChannel> recordingRecovery_;
  std::shared_ptr<NativeDictationAudioCapture> dictationCapture_;
  std::unique_ptr<NativeDictationAudioChannel> dictationAudio_;
  std::unique_ptr<MeetingDetectionChannel> meetingDetection_;
  std::unique_ptr<CalendarEventsChannel> calendarEvents_;
  std::unique_ptr<MacRecorderEventsChannel> recorderEvents_;
  std::unique_ptr<UpdaterBridge> updater_;
  std::unique_ptr<WindowControlChannel> windowControl_;
};

}  // namespace runner
