#pragma once

#include "engine/BinaryMessenger.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <optional>

namespace app {

class Preferences;

// The permissions the app needs (microphone, screen capture, accessibility)
// as the runner reports them, and whether the permissions onboarding was
// completed ("permissions_onboarding_complete"). The permission operations
// never raise: a failed call, a missing handler and an answer of the wrong
// kind all read as not granted. The preference operations pass a failure of
// the store on. UI thread only.
class PermissionsService {
 public:
  static constexpr const char* kOnboardingCompleteKey = "permissions_onboarding_complete";
  static constexpr std::chrono::milliseconds kAccessibilityRecheck{500};

  PermissionsService(const engine::BinaryMessenger::Endpoint* messenger, Preferences& preferences);
  virtual ~PermissionsService() = default;

  virtual QCoro::Task<bool> hasCompletedOnboarding();
  virtual QCoro::Task<> markOnboardingComplete();
  virtual QCoro::Task<> resetOnboardingState();
  // {"microphone", "screenCapture", "accessibility"}; all false on any
  // failure. With "details" (a map of strings) when the runner says what is
  // missing on this machine for a permission not granted.
  virtual QCoro::Task<QVariantMap> checkPermissions();
  // The same three keys, the first read asking the runner to refresh.
  virtual QCoro::Task<QVariantMap> checkPermissionsWithRefresh();
  // The runner's answer; false when it sends none or the call fails.
  virtual QCoro::Task<bool> requestMicrophonePermission();
  virtual QCoro::Task<bool> requestScreenCapturePermission();
  virtual QCoro::Task<bool> forceRefreshScreenCapturePermission();
  // Asks the runner for accessibility, then checks it kAccessibilityRecheck
  // later, so a grant made at once is seen; a later one only by a later
  // check. False when either call fails.
  virtual QCoro::Task<bool> requestAccessibilityPermission();
  // Opens the settings of "microphone", "screenCapture" or "accessibility";
  // none when they opened, else what the user can do instead.
  virtual QCoro::Task<std::optional<QString>> openSystemSettings(QString type);

 private:
  QCoro::Task<QVariantMap> readAll(bool refresh);

  const engine::BinaryMessenger::Endpoint* messenger_;
  Preferences& preferences_;
};

}  // namespace app
