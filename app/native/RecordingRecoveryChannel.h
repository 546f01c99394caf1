#pragma once

#include "services/models/RecoveredRecording.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace app {

// What the pending-item retry needs of the runner's segment backups.
class RecordingRecoveryChannel {
 public:
  virtual ~RecordingRecoveryChannel() = default;
  // The recording rebuilt from its segments, or none when they cannot be
  // joined. Raises when the runner answers with an error or a map of another shape.
  virtual QCoro::Task<std::optional<RecoveredRecording>> recoverRecording(QString recordingId) = 0;
  // Deletes the recording's segment backup. Raises when the runner refuses.
  virtual QCoro::Task<> cleanupRecording(QString recordingId) = 0;
  // Finishes, from the recording's last whole rebuild, the service's upload
  // that the recording had opened before it was cut off: the file id once
  // the service holds the file; none when that upload cannot be taken up (the
  // file is then uploaded anew). Raises when it was taken up and failed.
  virtual QCoro::Task<std::optional<QString>> finishInterruptedUpload(QString recordingId) {
    Q_UNUSED(recordingId);
    co_return std::nullopt;
  }
};

}  // namespace app
