/*
 * Holds the one calendar service of the process, built on first use.
 */
#include "CalendarEventNativeService.h"

namespace runner {

CalendarEventNativeService& CalendarEventNativeService::shared() {
  static CalendarEventNativeService service;
  return service;
}

}  // namespace runner
