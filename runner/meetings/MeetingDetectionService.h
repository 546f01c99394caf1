#pragma once

#include "runner/support/LentChannel.h"

namespace runner {

// The meeting detector: one per process, made by the composition root. Only
// its channel slot and switches exist so far. Thread: main thread.
class MeetingDetectionService {
 public:
  // Lent by the meeting-detection channel handler.
  LentChannel methodChannel;
  bool isEnabled = false;
  bool isMonitoring = false;
};

}  // namespace runner
