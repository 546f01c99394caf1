#pragma once

namespace app {

// The light and medium taps some gestures give. Desktop Linux has no haptic
// engine, so the default one does nothing; tests install a counting one.
// UI thread only.
class HapticFeedback {
 public:
  virtual ~HapticFeedback() = default;
  virtual void light() {}
  virtual void medium() {}

  static HapticFeedback& current();
  // nullptr restores the default. The caller keeps `feedback` alive while installed.
  static void setCurrent(HapticFeedback* feedback);

  static void lightImpact() { current().light(); }
  static void mediumImpact() { current().medium(); }
};

}  // namespace app
