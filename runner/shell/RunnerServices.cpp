#include "runner/shell/RunnerServices.h"

#include "platform/capture/PulseConnection.h"
#include "platform/media/MediaModule.h"

#include "platform/audio_devices/PulseAudioDevices.h"

#include "runner/backup/SegmentBackupManager.h"
#include "runner/meetings/CalendarEventNativeService.h"
#include "runner/meetings/MeetingDetectionConfig.h"
#include "runner/meetings/MeetingDetectionService.h"
#include "runner/recording/AudioSessionRecorder.h"
#include "runner/recording/LocalRecordingWriter.h"
#include "runner/recording/MacRecorderManager.h"
#include "runner/support/MainWindow.h"
#include "runner/shell/RunnerChannels.h"
#include "runner/support/RunnerSettings.h"
#include "runner/upload/MacNativeApiClient.h"
#include "runner/upload/MacNativeBackgroundUploadManager.h"
#include "runner/upload/MacNativeUploadSessionStorage.h"
#include "runner/upload/NativeUploadAdapter.h"
#include "runner/upload/UploadNotificationCenter.h"
#include "timing/Clock.h"

#include <QDir>
#include <QStandardPaths>

#include "runner/hud/DictationHUDPanel.h"
#include "runner/hud/RecordingHUDPanel.h"

#include "platform/input/AccessibilityTrust.h"
#include "platform/input/XInputKeyMonitor.h"
#include "platform/input/XTestKeyboard.h"
#include "platform/notifications/UserNotificationCenter.h"
#include "platform/windows/EwmhActiveWindowSource.h"
#include "platform/secure_store/SecureStore.h"

namespace runner {
namespace {
// Past the first frame of the library on a slow machine.
constexpr std::chrono::seconds kMediaPreloadDelay{4};
// The services start at the app's first frame, often its loading screen: the
// sound server's library and the dozen it needs load once the library's
// first frame is likely out.
constexpr std::chrono::seconds kSoundServerWarmUpDelay{3};
}  // namespace

RunnerServices::RunnerServices(std::unique_ptr<RunnerSettings> settings, EncodeHooks hooks)
    : settings_(settings ? std::move(settings) : std::make_unique<RunnerSettings>(RunnerSettings::defaultFilePath())),
      backupLocations_(SegmentBackupLocations::standard()),
      soundServer_(std::make_unique<platform::capture::PulseConnection>(QStringLiteral("Vantrel"))),
      uploadNotifications_(std::make_unique<UploadNotificationCenter>()),
      apiClient_(std::make_unique<MacNativeApiClient>(*settings_, platform::SecureStore::system())),
      sessionStorage_(std::make_unique<MacNativeUploadSessionStorage>()),
      uploadManager_(std::make_unique<MacNativeBackgroundUploadManager>(
          *apiClient_, *sessionStorage_, *uploadNotifications_, QString(),
          MacNativeBackgroundUploadManager::WorkerStart::onStart)),
      recorder_(std::make_unique<MacRecorderManager>(recorderEnvironment(std::move(hooks)))),
      audioDevices_(std::make_unique<platform::audio_devices::PulseAudioDevices>(*soundServer_)),
      activeWindows_(std::make_unique<platform::windows::EwmhActiveWindowSource>(MeetingDetectionConfig::linuxAliases())),
      meetingDetection_(std::make_unique<MeetingDetectionService>(*settings_, *audioDevices_, *activeWindows_)),
      calendarEvents_(std::make_unique<CalendarEventNativeService>(*settings_)),
      keyMonitor_(std::make_unique<platform::input::XInputKeyMonitor>()),
      keyboard_(std::make_unique<platform::input::XTestKeyboard>()) {
  // The upload of a recording cut off by the end of the process stays open
  // while its segment backup is on disk: the rebuilt recording finishes it.
  uploadManager_->setKeepInterrupted([locations = backupLocations_](const QString& fileId) {
    return SegmentBackupManager::hasBackupOfFile(fileId, locations);
  });
  mediaPreloadTimer_ = timing::Clock::current().singleShot(kMediaPreloadDelay, [this] {
    mediaPreload_ = std::async(std::launch::async, [] { media::loadMediaModule(); });
  });
}

void RunnerServices::start() {
  if (started_) return;
  started_ = true;
  uploadManager_->start();
  // Connects to the sound server off the main thread, so the first probe or
  // recording does not wait for it there.
  soundServerWarmUpTimer_ = timing::Clock::current().singleShot(kSoundServerWarmUpDelay, [this] {
    soundServerWarmUp_ = std::async(std::launch::async, [sound = soundServer_.get()] { sound->ensureConnected(nullptr); });
  });
  // The app offers what lands in its temporary folder like any recovered recording.
  const QString offerFolder = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("tmp"));
  // Listed now: the files of a recording started from here on are not among them.
  leftoverSweep_ = std::async(std::launch::async, [screens = LocalRecordingWriter::leftoverWorkingFiles(),
                                                   tracks = AudioSessionRecorder::leftoverTrackFiles(), offerFolder,
                                                   stop = &stopLeftoverSweep_] {
    LocalRecordingWriter::recoverLeftovers(screens, offerFolder, stop);
    AudioSessionRecorder::sweepLeftovers(tracks, offerFolder, stop);
  });
}

MacRecorderManager::Environment RunnerServices::recorderEnvironment(EncodeHooks hooks) {
  MacRecorderManager::Environment env;
  env.beforeEachPicture = std::move(hooks.beforeEachPicture);
  env.soundServer = soundServer_.get();
  env.notifications = uploadNotifications_.get();
  MacNativeApiClient* api = apiClient_.get();
  MacNativeBackgroundUploadManager* uploads = uploadManager_.get();
  // Both present counts, an empty text included.
  env.isApiConfigured = [api] { return api->baseUrl().has_value() && api->authToken().has_value(); };
  env.makeNativeUploadDelegate = [uploads](MacUploadSourceType source, std::optional<QString> tempFileId) {
    auto adapter = std::make_shared<NativeUploadAdapter>(*uploads, source);
    adapter->setTempFileId(std::move(tempFileId));
    return std::shared_ptr<ChunkUploadDelegate>(adapter);
  };
  env.nativeUploadFileId = [uploads](const ChunkUploadDelegate* delegate) -> std::optional<QString> {
    const auto* adapter = dynamic_cast<const NativeUploadAdapter*>(delegate);
    if (adapter && adapter->sessionId()) {
      const auto session = uploads->getSession(*adapter->sessionId());
      return session ? std::optional<QString>(session->fileId) : std::nullopt;
    }
    const auto active = uploads->activeSession();
    return active ? std::optional<QString>(active->fileId) : std::nullopt;
  };
  platform::capture::PulseConnection* sound = soundServer_.get();
  UploadNotificationCenter* notifications = uploadNotifications_.get();
  env.makeAudioOnlyRecorder = [sound, notifications,
                               beforeEachBlock = std::move(hooks.beforeEachBlock)]() -> std::unique_ptr<AudioOnlyRecorder> {
    if (!sound) return nullptr;
    auto recorder = std::make_unique<AudioSessionRecorder>(*sound, *notifications);
    recorder->setBeforeEachBlock(beforeEachBlock);
    return recorder;
  };
  return env;
}

RunnerServices::~RunnerServices() {
  stopLeftoverSweep_ = true;
  if (leftoverSweep_.valid()) leftoverSweep_.wait();
  // The channels lend themselves to the facilities: drop them first.
  delete channels_.data();
}

AppDelegate::Services RunnerServices::delegateServices() const {
  return {apiClient_.get(), uploadManager_.get(), sessionStorage_.get(), &platform::UserNotificationCenter::current()};
}

WindowControlServices RunnerServices::windowControlServices() const {
  return {*settings_,
          *meetingDetection_,
          *keyMonitor_,
          *keyboard_,
          *activeWindows_,
          &platform::input::isTrustedForAccessibility,
          &HotkeyKeycodes::resolve,
          [settings = settings_.get(), notifications = uploadNotifications_.get()](RecordingType type) {
            return std::make_unique<RecordingHUDPanel>(type, *settings, notifications);
          },
          [settings = settings_.get()] { return std::make_unique<DictationHUDPanel>(*settings); }};
}

RunnerChannels& RunnerServices::registerChannels(engine::EngineView& engine, MainWindow& window) {
  // The meeting prompt's "Open Vantrel" and settings entries bring the window up.
  meetingDetection_->activateApplication = [target = QPointer<MainWindow>(&window)] {
    if (target) target->showWindow();
  };
  // Joining a meeting to record it brings the runner forward.
  calendarEvents_->setRaiseApp([target = QPointer<QWidget>(&window)] {
    if (!target) return;
    target->show();
    target->raise();
    target->activateWindow();
  });
  auto* channels = new RunnerChannels(engine, {window, *recorder_, *meetingDetection_, *calendarEvents_, *settings_, *soundServer_, backupLocations_, *apiClient_, *uploadManager_, *sessionStorage_, delegate_, windowControlServices(), uploadNotifications_.get()});
  channels_ = channels;
  return *channels;
}

}  // namespace runner
