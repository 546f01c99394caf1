/*
 * Answers whether the screen can be captured by probing the display anew, and keeps a stored flag
 * in step with what was seen. The check, refresh and request methods set the flag on success and
 * return the probe's answer, not the flag. Only the simple check and the explicit reset clear it;
 * a failed refresh or request leaves it as it was. Progress goes to the console log along the way.
 */
#include "runner/permissions/ScreenCapturePermissionService.h"

#include "runner/permissions/PermissionReasons.h"
#include "runner/support/RunnerLog.h"
#include "runner/support/RunnerSettings.h"

namespace runner {

namespace {
QString text(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
const QString kPrefix = QStringLiteral("🔍 ScreenCapturePermissionService: ");
const QString kRefresh = QStringLiteral("🔄 ScreenCapturePermissionService: ");
}  // namespace

bool ScreenCapturePermissionService::systemAllowsCapture() const {
  const auto display = probes_.display();
  return display.connected && display.sharedMemoryImages;
}

// A missing record counts as not granted, so a fresh settings store reads as false.
bool ScreenCapturePermissionService::explicitlyGranted() const {
  return settings_.boolean(QString::fromLatin1(kExplicitGrantKey)).value_or(false);
}

// Rests on synthetic input alone: a display with XTEST but no shared-memory images is trusted here
// while screen capture is refused.
bool ScreenCapturePermissionService::isAccessibilityTrusted() const {
  const auto display = probes_.display();
  return display.connected && display.syntheticInput;
}

// Brings the record in line with the probe. System yes writes true, even if it was true already;
// system no with flag true writes false; system no with flag false writes nothing. The logged flag
// is the value from before this update.
bool ScreenCapturePermissionService::checkScreenCapturePermissionSimple() {
  consoleLine(kPrefix + QStringLiteral("Simple check for screen capture permission..."));
  const bool system = systemAllowsCapture();
  consoleLine(kPrefix + QStringLiteral("Simple check - screen capture available: ") + text(system));
  const bool flag = explicitlyGranted();
  consoleLine(kPrefix + QStringLiteral("Simple check - explicitly granted: ") + text(flag));
  if (system) {
    markPermissionExplicitlyGranted();
  } else if (flag) {
    consoleLine(kPrefix + QStringLiteral("Simple check - explicit record exists but system says no, clearing flag"));
    settings_.setValue(QString::fromLatin1(kExplicitGrantKey), false);
  }
  return system;
}

void ScreenCapturePermissionService::markPermissionExplicitlyGranted() {
  consoleLine(kPrefix + QStringLiteral("Marking permission as explicitly granted"));
  settings_.setValue(QString::fromLatin1(kExplicitGrantKey), true);
}

void ScreenCapturePermissionService::resetExplicitPermissionFlag() {
  consoleLine(kPrefix + QStringLiteral("Resetting explicit permission flag"));
  settings_.setValue(QString::fromLatin1(kExplicitGrantKey), false);
}

// Changes no setting: a stale flag is reported as it stands, so systemGranted false beside
// explicitlyGranted true is a possible result. Capture and accessibility come from two separate
// probes.
QVariantMap ScreenCapturePermissionService::getDebugInfo() const {
  consoleLine(kPrefix + QStringLiteral("Getting debug info..."));
  const bool system = systemAllowsCapture();
  const bool flag = explicitlyGranted();
  const bool accessibility = isAccessibilityTrusted();
  consoleLine(QStringLiteral("🔍 Debug Info:"));
  consoleLine(QStringLiteral("🔍   System Granted: ") + text(system));
  consoleLine(QStringLiteral("🔍   Explicitly Granted: ") + text(flag));
  consoleLine(QStringLiteral("🔍   Accessibility Granted: ") + text(accessibility));
  // The key and its fixed value are what the app reads; they describe no system.
  return {{"systemGranted", system},
          {"explicitlyGranted", flag},
          {"accessibilityGranted", accessibility},
          {"macOSVersion", QStringLiteral("14.4+")}};
}

// Probes up to twice: the first result supplies the counts or the failure reason for the log, the
// second decides the return value after a failure. A display that becomes usable in between
// therefore still yields true and sets the flag.
bool ScreenCapturePermissionService::forceRefreshScreenCapturePermission() {
  consoleLine(kRefresh + QStringLiteral("Force refreshing screen capture permission..."));
  const auto display = probes_.display();
  if (display.connected && display.sharedMemoryImages) {
    consoleLine(kRefresh + QStringLiteral("Force refresh - successfully accessed screen content"));
    consoleLine(kRefresh + QStringLiteral("Found %1 displays and %2 windows").arg(display.screens).arg(display.windows));
    markPermissionExplicitlyGranted();
    return true;
  }
  // Without a connection the probe's own error says more than the general sentence for users; with
  // one, the reason is the capability that is lacking.
  consoleLine(kRefresh + QStringLiteral("Force refresh - failed to access screen content: ") +
              (display.connected ? PermissionReasons::screenCapture(display) : display.error));
  const bool system = systemAllowsCapture();
  consoleLine(kRefresh + QStringLiteral("Force refresh - screen capture available: ") + text(system));
  if (system) markPermissionExplicitlyGranted();
  return system;
}

// Gives the display two chances, and the second probe's result also supplies the reason for the
// log. On failure the flag is left alone, unlike in the simple check.
bool ScreenCapturePermissionService::requestScreenCapturePermission() {
  consoleLine(QStringLiteral("🖥️ Requesting screen capture permission..."));
  if (systemAllowsCapture()) {
    consoleLine(QStringLiteral("🖥️ Screen capture permission already granted at system level"));
    markPermissionExplicitlyGranted();
    return true;
  }
  // No prompt exists here; the display is asked once more.
  const auto display = probes_.display();
  if (display.connected && display.sharedMemoryImages) {
    consoleLine(QStringLiteral("🖥️ Screen capture permission granted (got shareable content)"));
    markPermissionExplicitlyGranted();
    return true;
  }
  consoleLine(QStringLiteral("🖥️ Screen content query failed: ") +
              (display.connected ? PermissionReasons::screenCapture(display) : display.error));
  return false;
}

}  // namespace runner
