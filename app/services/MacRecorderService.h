#pragma once

#include "engine/BinaryMessenger.h"
#include "engine/MethodResponse.h"
#include "services/models/MacRecordingConfig.h"
#include "services/models/MacRecordingMode.h"
#include "services/models/MacRecordingStatus.h"
#include "services/models/MacRecordingStopResult.h"
#include "services/models/ScreenCaptureContent.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace app {

class ApiClient;
class LocalRecordingsService;

// The app's client of the runner's screen and audio recorder over
// "io.vantrel.app.mac_recorder" and "io.vantrel.app.screen_capture". One
// recording at a time: start-up owns one and hands it to both recording
// holders (screen and audio), which share its state. After a stop
// it keeps a local backup copy of the recording and uploads it from the app
// when the runner did not. UI thread only.
class MacRecorderService {
 public:
  // The app's own upload's fraction sent, 0 to 1.
  using UploadProgress = std::function<void(double fraction)>;
  // An upload through the app's upload state holder, so the file shows as
  // a row: true once its file record reached the library. May raise.
  using HolderUpload = std::function<QCoro::Task<bool>(QString path, QString teamId, QString folderId,
                                                       QString fileName, UploadProgress onProgress)>;

  // What start-up hands over. The holder's upload serves stops that come
  // with a screen context; the client serves the direct upload.
  struct Dependencies {
    const engine::BinaryMessenger::Endpoint* messenger = nullptr;
    HolderUpload holderUpload;
    ApiClient* api = nullptr;  // none: the direct upload fails (logged) and the recording stays on disk
    // The local backup copies; none: no copy is kept, the recording stays
    // where the runner left it.
    LocalRecordingsService* localRecordings = nullptr;
  };
  // Without a messenger every runner call is refused ("NO_RUNNER").
  explicit MacRecorderService(Dependencies dependencies);
  MacRecorderService(const MacRecorderService&) = delete;
  MacRecorderService& operator=(const MacRecorderService&) = delete;

  // Raises the runner's refusal (AppException "CODE: message") after the state was reset.
  QCoro::Task<> startMacRecording(MacRecordingConfig config, MacRecordingMode mode,
                                  std::optional<QString> teamId = std::nullopt,
                                  std::optional<QString> folderId = std::nullopt,
                                  std::optional<qint64> recordingStartTimeMs = std::nullopt);
  // Never raises. `onProgress` hears the app's own upload, when it makes one.
  // The temporary recording goes once its copy is saved and its upload
  // finalised.
  QCoro::Task<MacRecordingStopResult> stopMacRecording(QWidget* context, QString folderId, QString teamId,
                                                       UploadProgress onProgress = {});
  // Stops the recording and keeps it as a local backup copy without any
  // upload (no team or folder to send it to). The answer's filePath is where
  // the recording now lies: the copy, else the file the runner left. Never raises.
  QCoro::Task<MacRecordingStopResult> keepMacRecording();
  // Stops and deletes the recording; keeps and uploads nothing. Never raises.
  QCoro::Task<> cancelMacRecording();
  // The runner's status, or one from the service's own state. Never raises.
  QCoro::Task<MacRecordingStatus> getRecordingStatus();
  // Since the runner confirmed the start; zero without a start.
  std::chrono::milliseconds recordingDuration() const;
  QCoro::Task<bool> isSupported();
  // None when the picker was cancelled or failed.
  QCoro::Task<std::optional<ScreenCaptureContent>> selectScreenCaptureContent();

  bool isRecording() const;
  std::optional<QString> currentRecordingPath() const;
  MacRecordingConfig currentConfig() const;

  // "Recording - 5/3/2026 9:07" for the local time `at`.
  static QString recordingDisplayName(const QDateTime& at);

  // Leftovers of earlier runs in the private temporary folder
  // ("meeting_recording_*": a crash, a kill, a quit before the copy): a whole
  // recording that no local backup copy holds yet becomes one, offered like
  // any recovered recording; every other leftover (a file its writer never
  // finished, which plays as nothing, or one already copied) is removed. The
  // running recording's files are left alone. Returns how many were kept as
  // copies; never raises. A sweep whose client is destroyed while it copies
  // stops after that copy and removes nothing more: the next start's sweep
  // finds the rest.
  QCoro::Task<int> sweepLeftovers();

 private:
  // The copy's path; none without a local copy service or when it failed.
  QCoro::Task<std::optional<QString>> saveCopy(QString path, QString name, double duration);
  QCoro::Task<MacRecordingStopResult> finishStop(QWidget* context, QString path, bool usedNativeUpload,
                                                 std::optional<QString> nativeUploadFileId, QString folderId,
                                                 QString teamId, UploadProgress onProgress);
  // The runner's backup named in the error's details, else the output file.
  QCoro::Task<MacRecordingStopResult> backupAfterFailedStop(QVariant details);
  QCoro::Task<std::optional<MacRecordingStopResult>> uploadFromApp(QString path, QString teamId, QString folderId,
                                                                   QWidget* context, UploadProgress onProgress);
  // The runner's successful stop answer; none when nothing was recording or
  // the stop failed, and then `failed` holds what was kept of the recording.
  QCoro::Task<std::optional<engine::MethodResponse>> stopRunner(MacRecordingStopResult& failed);
  // The path in a successful stop answer (a map with "filePath", or bare text).
  static QString stoppedPath(const engine::MethodResponse& response);
  qint64 elapsedSeconds() const;
  void clearRecording();
  // Every runner call goes through here, so a missing messenger reads as the runner's refusal.
  QCoro::Task<engine::MethodResponse> invoke(QString channel, QString method, QVariant arguments = {});
  bool isRunningRecordingFile(const QString& path) const;
  QString recordingName() const;

  Dependencies dependencies_;
  bool isRecording_ = false;
  std::optional<QString> currentRecordingPath_;
  std::optional<QDateTime> recordingStartTime_;
  // Named once at the start: the upload, the local copy and the library row
  // carry the same minute.
  std::optional<QString> displayName_;
  MacRecordingConfig currentConfig_;
  // Expires with the object: a sweep still copying when start-up is torn down
  // must not read the running recording's path afterwards.
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace app
