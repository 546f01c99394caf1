#pragma once

#include "runner/support/LentChannel.h"

namespace runner {

// The calendar prompt: one per process, made by the composition root. Only
// its channel slot and switch exist so far. Thread: main thread.
class CalendarEventNativeService {
 public:
  // Lent by the calendar channel handler.
  LentChannel methodChannel;
  bool isEnabled = false;
};

}  // namespace runner
