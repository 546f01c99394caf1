/*
 * Holds one process-wide feedback pointer and falls back to a shared default while it is null.
 */
#include "widgets/detail_kit/HapticFeedback.h"

namespace app {
namespace {

HapticFeedback*& installed() {
  static HapticFeedback* feedback = nullptr;
  return feedback;
}

}  // namespace

HapticFeedback& HapticFeedback::current() {
  // Static, so the returned reference outlives the call.
  static HapticFeedback none;
  HapticFeedback* feedback = installed();
  return feedback ? *feedback : none;
}

void HapticFeedback::setCurrent(HapticFeedback* feedback) { installed() = feedback; }

}  // namespace app
