#pragma once

#include "runner/permissions/PermissionProbes.h"

#include <QVariantMap>

namespace runner {

class RunnerSettings;

// The screen-recording right, and a record in the runner's settings that the
// process was once seen to hold it ("ScreenCapturePermissionExplicitlyGranted").
// The record never turns a "no" into a "yes". Thread: main thread.
class ScreenCapturePermissionService {
 public:
  static constexpr const char* kExplicitGrantKey = "ScreenCapturePermissionExplicitlyGranted";

  ScreenCapturePermissionService(RunnerSettings& settings, const PermissionProbes& probes)
      : settings_(settings), probes_(probes) {}

  bool checkScreenCapturePermissionSimple();
  void markPermissionExplicitlyGranted();
  void resetExplicitPermissionFlag();
  QVariantMap getDebugInfo() const;
  bool forceRefreshScreenCapturePermission();
  bool requestScreenCapturePermission();
  bool isAccessibilityTrusted() const;

 private:
  bool systemAllowsCapture() const;
  bool explicitlyGranted() const;

  RunnerSettings& settings_;
  const PermissionProbes& probes_;
};

}  // namespace runner
