/*
 * Holds the one meeting detection service, built on first use.
 */
#include "MeetingDetectionService.h"

namespace runner {

MeetingDetectionService& MeetingDetectionService::shared() {
  static MeetingDetectionService service;
  return service;
}

}  // namespace runner
