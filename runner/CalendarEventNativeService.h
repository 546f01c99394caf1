#pragma once

#include "engine/MethodChannel.h"

#include <optional>

namespace runner {

// The calendar prompt. Only its channel slot and switch exist so far.
class CalendarEventNativeService {
 public:
  static CalendarEventNativeService& shared();

  std::optional<engine::MethodChannel> methodChannel;
  bool isEnabled = false;
};

}  // namespace runner
