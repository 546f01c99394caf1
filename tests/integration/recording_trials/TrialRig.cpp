/*
 * Builds a recorder, an upload manager and three channels over one folder and drives them by
 * channel calls. The constructor wires from the bottom up: client and session storage feed the
 * upload manager, the environment's callbacks tie the recorder to it, and the channels sit on the
 * recorder or the upload manager. Calls enter at the messenger's app end and reach the channels
 * registered on its runner end. Posted upload notifications are collected by name in heard_, which
 * callers query afterwards. The destructor takes the parts down from the channels inward.
 */
#include "TrialRig.h"

#include "ChannelCall.h"

#include "runner/backup/SegmentBackupManager.h"
#include "runner/channels/MacRecorderChannel.h"
#include "runner/channels/RecordingRecoveryChannel.h"
#include "runner/channels/ScreenCaptureChannel.h"
#include "runner/recording/MacRecorderManager.h"
#include "runner/upload/MacNativeBackgroundUploadManager.h"
#include "runner/upload/MacNativeUploadSessionStorage.h"
#include "runner/upload/NativeUploadAdapter.h"

#include <QDir>

#include <algorithm>

using namespace runner;

namespace recordingtrials {

TrialRig::TrialRig(const QString& folder, const QString& apiBaseUrl)
    : folder_(folder),
      settings_(QDir(folder).filePath("settings.json")),
      client_(settings_, keychain_),
      sound_(QStringLiteral("recording-trials")) {
  client_.configure(apiBaseUrl, QStringLiteral("demo-token"));
  storage_ = std::make_unique<MacNativeUploadSessionStorage>(folder);
  uploads_ = std::make_unique<MacNativeBackgroundUploadManager>(client_, *storage_, notifications_,
                                                                QDir(folder).filePath("chunks"));
  // The locations are worked out here and captured by value, so the predicate does not reach back
  // into the rig when an interrupted upload is checked for a backup.
  uploads_->setKeepInterrupted([locations = backupLocations()](const QString& fileId) {
    return SegmentBackupManager::hasBackupOfFile(fileId, locations);
  });
  QObject::connect(&notifications_, &UploadNotificationCenter::posted,
                   [this](const QString& name, const QVariantMap&) { heard_.push_back(name); });
  MacRecorderManager::Environment env;
  env.soundServer = &sound_;
  env.notifications = &notifications_;
  env.isApiConfigured = [this] { return client_.baseUrl().has_value() && client_.authToken().has_value(); };
  // These callbacks look uploads_ up when they run, not when they are made, so the upload manager
  // has to outlive the recorder that holds them.
  env.makeNativeUploadDelegate = [this](MacUploadSourceType source, std::optional<QString> tempFileId) {
    auto adapter = std::make_shared<NativeUploadAdapter>(*uploads_, source);
    adapter->setTempFileId(tempFileId);
    return std::shared_ptr<ChunkUploadDelegate>(adapter);
  };
  // The recorder only knows the delegate interface, so the cast recovers the adapter. A null or
  // foreign delegate, an adapter without a session yet, or a session the manager no longer finds
  // all give no id.
  env.nativeUploadFileId = [this](const ChunkUploadDelegate* d) -> std::optional<QString> {
    const auto* adapter = dynamic_cast<const NativeUploadAdapter*>(d);
    if (!adapter || !adapter->sessionId()) return std::nullopt;
    const auto session = uploads_->getSession(*adapter->sessionId());
    return session ? std::optional<QString>(session->fileId) : std::nullopt;
  };
  env.makeBackup = [this] { return std::make_unique<SegmentBackupManager>(backupLocations()); };
  recorder_ = std::make_unique<MacRecorderManager>(env);
  recorderChannel_ = std::make_unique<MacRecorderChannel>(messenger_.runner(), *recorder_, [](const QVariantMap&) {});
  recorderChannel_->forwardUploadNotifications(notifications_);
  screenChannel_ = std::make_unique<ScreenCaptureChannel>(messenger_.runner(), *recorder_);
  recoveryChannel_ = std::make_unique<RecordingRecoveryChannel>(messenger_.runner(), backupLocations(), uploads_.get());
}

// Users go before what they use: channels, then the recorder, then the uploads its callbacks
// reach. Doing it here rather than by member order also keeps heard_ alive meanwhile; it is
// declared last, so it would otherwise be destroyed first, while the notification lambda could
// still write to it.
TrialRig::~TrialRig() {
  recoveryChannel_.reset();
  recorderChannel_.reset();
  screenChannel_.reset();
  recorder_.reset();
  uploads_.reset();
}

// The interrupted-upload predicate, the recorder's backups and the recovery channel all take their
// locations from here, so they look in the same folders.
SegmentBackupLocations TrialRig::backupLocations() const {
  return SegmentBackupLocations{QDir(folder_).filePath("support"), std::nullopt, QDir(folder_).filePath("tmp")};
}

QString TrialRig::localPath(const QString& name) const { return QDir(folder_).filePath(name + ".mp4"); }

bool TrialRig::hasHeard(const char* name) const {
  return std::find(heard_.begin(), heard_.end(), QString::fromLatin1(name)) != heard_.end();
}

std::optional<engine::MethodResponse> TrialRig::call(const char* channel, const char* method,
                                                     const QVariant& arguments) {
  return testsupport::callChannel(messenger_.app(), QString::fromLatin1(channel), QString::fromLatin1(method),
                                  arguments, 120000);
}

// A display has to be selected before recording starts. If that fails or gets no answer, its
// response is returned as it is and no start is sent. For "a" the file is <folder>/a.mp4, while
// the fileName sent is plain "a".
std::optional<engine::MethodResponse> TrialRig::startRecording(const QString& name) {
  const auto display = call("io.vantrel.app.screen_capture", "selectScreenCaptureContent");
  if (!display || !display->isSuccess()) return display;
  return call("io.vantrel.app.mac_recorder", "startMacRecording",
              QVariantMap{{"filePath", localPath(name)},
                          {"config", QVariantMap{{"recordingMode", "screen_with_audio"}}},
                          {"teamId", "team_1"},
                          {"folderId", "folder_1"},
                          {"fileName", name}});
}

std::optional<engine::MethodResponse> TrialRig::stopRecording() {
  return call("io.vantrel.app.mac_recorder", "stopMacRecording");
}

}  // namespace recordingtrials
