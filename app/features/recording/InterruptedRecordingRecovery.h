#pragma once

#include <QCoroTask>

namespace app {

// Turns recordings that a crash or quit interrupted into pending items and
// uploads. What the application state needs of it; the recording feature
// implements it.
class InterruptedRecordingRecovery {
 public:
  virtual ~InterruptedRecordingRecovery() = default;
  // Every failure is logged; never raises.
  virtual QCoro::Task<> autoRecoverInterruptedRecordings() = 0;
};

}  // namespace app
