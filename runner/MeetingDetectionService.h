#pragma once

#include "engine/MethodChannel.h"

#include <optional>

namespace runner {

// The meeting detector. Only its channel slot and switches exist so far.
class MeetingDetectionService {
 public:
  static MeetingDetectionService& shared();

  // Set by the main window's registration, each replacing the last; nothing is
  // sent while empty.
  std::optional<engine::MethodChannel> methodChannel;
  bool isEnabled = false;
  bool isMonitoring = false;
};

}  // namespace runner
