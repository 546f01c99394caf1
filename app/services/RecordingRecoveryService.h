#pragma once

#include "services/models/IncompleteRecording.h"
#include "services/models/RecoveredRecording.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace app {

class RecordingRecoveryClient;

// What the app asks of the runner's segment backups: list them, rebuild one
// into a single file, prune old ones. No operation raises; each logs its
// failure and gives a neutral value. UI thread only.
class RecordingRecoveryService {
 public:
  static constexpr int kCleanupDays = 7;

  explicit RecordingRecoveryService(RecordingRecoveryClient& client);

  // In the runner's order (newest first); empty when there are none, and
  // when the answer or any element of it cannot be read.
  QCoro::Task<QList<IncompleteRecording>> getIncompleteRecordings();
  // The rebuilt file; none when it could not be rebuilt.
  QCoro::Task<std::optional<RecoveredRecording>> recoverRecording(QString recordingId);
  // Backups older than kCleanupDays go, then all but the runner's newest few.
  QCoro::Task<> cleanupOldRecordings();

 private:
  RecordingRecoveryClient& client_;
};

}  // namespace app
