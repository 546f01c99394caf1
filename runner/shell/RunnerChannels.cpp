/*
 * Builds the channel handlers of one engine in its constructor and joins those that depend on each
 * other. Each handler gets the engine's runner messenger and borrows the facilities it needs by
 * reference or pointer. App calls then reach the handlers directly, and this class only keeps them
 * alive. Some are linked across channels: recorder updates leave through a separate events
 * channel, and the recorder channel is given the panels of the window control channel. The order
 * of construction and of the member declarations therefore both matter.
 */
#include "runner/shell/RunnerChannels.h"

#include "runner/channels/CalendarEventsChannel.h"
#include "runner/channels/MacRecorderChannel.h"
#include "runner/channels/MacRecorderEventsChannel.h"
#include "runner/channels/MeetingDetectionChannel.h"
#include "runner/channels/NativeDictationAudioChannel.h"
#include "runner/channels/NativeDictationAudioStreamHandler.h"
#include "runner/channels/NativeNotificationChannel.h"
#include "runner/channels/NativeUploadConfigChannel.h"
#include "runner/channels/PermissionsChannel.h"
#include "runner/channels/RecordingRecoveryChannel.h"
#include "runner/channels/ScreenCaptureChannel.h"
#include "runner/channels/SoundLevelStreamHandler.h"
#include "runner/channels/UpdaterBridge.h"
#include "runner/channels/UploadServiceChannel.h"
#include "runner/channels/VoiceRecorderChannel.h"
#include "runner/channels/WindowCollectionChannel.h"
#include "runner/channels/WindowControlChannel.h"
#include "runner/dictation/NativeDictationAudioCapture.h"
#include "runner/shell/AppDelegate.h"
#include "runner/support/MainWindow.h"
#include "runner/support/RunnerLog.h"
#include "runner/support/RunnerSettings.h"

#include "engine/ChannelNames.h"
#include "engine/EngineView.h"
#include "engine/EventChannel.h"

#include <QStandardPaths>

namespace runner {

RunnerChannels::RunnerChannels(engine::EngineView& engine, Facilities f) : QObject(&engine.messenger()) {
  consoleLine(QStringLiteral("🔧 RunnerChannels: Setting up method channels..."));
  const auto& m = engine.runnerMessenger();
  using namespace engine::channels;

  // The order of the channel table; each registers as it is made.
  uploadService_ = std::make_unique<UploadServiceChannel>(m);
  voiceRecorder_ = std::make_unique<VoiceRecorderChannel>(m, f.soundServer);
  // Held through a shared pointer because both this object and the event channel's registration
  // are given the handler.
  soundLevel_ = std::make_shared<SoundLevelStreamHandler>();
  engine::EventChannel(m, QString::fromLatin1(kSoundLevel)).setStreamHandler(soundLevel_);
  // The pointer is copied now: a delegate that is null at this moment stays null for this channel.
  notification_ = std::make_unique<NativeNotificationChannel>(m, [delegate = f.delegate] { return delegate; });
  // recorderEvents_ is made further down, so the callback looks it up at each update. An update
  // that came before then would be dropped.
  recorder_ = std::make_unique<MacRecorderChannel>(m, f.recorder, [this](const QVariantMap& update) {
    if (recorderEvents_) recorderEvents_->channel().invokeMethod(QStringLiteral("recordingEntryUpdate"), update);
  });
  uploadConfig_ = std::make_unique<NativeUploadConfigChannel>(m, f.apiClient, f.uploads, f.uploadSessions);
  permissions_ = std::make_unique<PermissionsChannel>(m, f.settings, PermissionProbes::system(f.soundServer));
  screenCapture_ = std::make_unique<ScreenCaptureChannel>(m, f.recorder);
  windowCollection_ = std::make_unique<WindowCollectionChannel>(m, f.window);
  recordingRecovery_ = std::make_unique<RecordingRecoveryChannel>(m, f.backupLocations, &f.uploads);
  // One capture serves both dictation channels: the method channel takes it by reference and the
  // stream handler shares ownership. It has to exist before either is made.
  dictationCapture_ = std::make_shared<NativeDictationAudioCapture>(f.soundServer);
  dictationAudio_ = std::make_unique<NativeDictationAudioChannel>(m, *dictationCapture_);
  engine::EventChannel(m, QString::fromLatin1(kNativeDictationAudioStream))
      .setStreamHandler(std::make_shared<NativeDictationAudioStreamHandler>(dictationCapture_));
  meetingDetection_ = std::make_unique<MeetingDetectionChannel>(m, f.meetingDetection, f.settings);
  calendarEvents_ = std::make_unique<CalendarEventsChannel>(m, f.calendarEvents);
  // Sends only: the engine answers the app's calls here with not-implemented.
  recorderEvents_ = std::make_unique<MacRecorderEventsChannel>(m);
  if (f.uploadNotifications) recorder_->forwardUploadNotifications(*f.uploadNotifications);
  // The factory binds to the settings object itself, not to the parameter f, which is gone when
  // the constructor returns. The factory can run later, so the settings must outlive it.
  updater_ = std::make_unique<UpdaterBridge>(m, UpdaterBridge::Options{[&settings = f.settings](auto& delegate) {
    // The signing key is a runner setting, read when the app initializes the updater.
    platform::updater::SoftwareUpdater::Config config{
        QStringLiteral(VANTREL_VERSION), settings.string(QStringLiteral("updatePublicKey")).value_or(QString()),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/updates")};
    return std::make_unique<platform::updater::SoftwareUpdater>(config, delegate);
  }});
  consoleLine(QStringLiteral("✅ RunnerChannels: Method channels set up successfully"));
  windowControl_ = std::make_unique<WindowControlChannel>(m, f.window, f.windowControl);
  // Needs both channels, so it follows the making of windowControl_, the last handler built.
  recorder_->setRecordingPanels(windowControl_->huds());
}

// Defined here because the header only forward-declares the handler types, and std::unique_ptr
// needs the complete type to delete one. Members are destroyed in reverse order of declaration, so
// dictationAudio_ goes before this object's hold on the capture it refers to.
RunnerChannels::~RunnerChannels() = default;

}  // namespace runner
