#pragma once

#include "runner/backup/SegmentBackupLocations.h"
#include "runner/channels/MethodChannelHandler.h"

#include <QHash>
#include <QString>

#include <memory>

namespace runner {

class UploadEngine;

// Lists the segment backups that interrupted recordings left, rebuilds one
// into a playable file, and drops them. "recoverRecording" answers null when
// nothing could be rebuilt, else {"path", "partial", "missingSeconds"}.
// "finishInterruptedUpload" ({"recordingId"}) hands the last whole rebuild of
// that backup to the upload engine, to finish the service's upload the
// recording had opened: {"fileId"} once it is finished there, null when that
// upload cannot be taken up (the app then uploads the file anew), an error
// when it was taken up and failed.
// Thread: main thread; a rebuild runs on a thread of its own and is answered
// when it is done.
class RecordingRecoveryChannel : public MethodChannelHandler {
 public:
  // Without `uploads`, "finishInterruptedUpload" answers null.
  RecordingRecoveryChannel(const engine::BinaryMessenger::Endpoint& messenger, SegmentBackupLocations locations,
                           UploadEngine* uploads = nullptr);

 private:
  void recover(QString id, engine::MethodResult result);
  void finishInterruptedUpload(const QString& id, const engine::MethodResult& result);

  SegmentBackupLocations locations_;
  UploadEngine* uploads_;
  // Backup id -> the path of its last whole rebuild; shared with rebuilds still running.
  std::shared_ptr<QHash<QString, QString>> rebuilt_ = std::make_shared<QHash<QString, QString>>();
};

}  // namespace runner
