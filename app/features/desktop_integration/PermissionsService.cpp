/*
 * Answers permission questions by calling two runner channels, and keeps the onboarding flag in
 * the preferences. Both checks run through `readAll`, which makes three calls in turn and folds
 * them into one map, or into an all-false map when one of them fails. The microphone and screen
 * capture requests go through `orFalse`, which turns an exception or an empty answer into false.
 * Without a messenger the permission operations answer at once and create no channel.
 */
#include "features/desktop_integration/PermissionsService.h"

#include "native/PermissionsChannel.h"
#include "native/WindowControlChannel.h"
#include "services/Preferences.h"
#include "utils/Clock.h"

namespace app {

namespace {

QVariantMap allMissing() {
  return {{QStringLiteral("microphone"), false},
          {QStringLiteral("screenCapture"), false},
          {QStringLiteral("accessibility"), false}};
}

// The runner's boolean; false for a failed call or any other answer.
QCoro::Task<bool> orFalse(QCoro::Task<std::optional<bool>> asking) {
  // The await has to be inside the try, because a failed call raises its exception there.
  try {
    co_return (co_await asking).value_or(false);
  } catch (const std::exception&) {
    co_return false;
  }
}

}  // namespace

PermissionsService::PermissionsService(const engine::BinaryMessenger::Endpoint* messenger, Preferences& preferences)
    : messenger_(messenger), preferences_(preferences) {}

QCoro::Task<bool> PermissionsService::hasCompletedOnboarding() {
  co_return preferences_.getBool(QString::fromLatin1(kOnboardingCompleteKey)).value_or(false);
}

QCoro::Task<> PermissionsService::markOnboardingComplete() {
  preferences_.setBool(QString::fromLatin1(kOnboardingCompleteKey), true);
  co_return;
}

QCoro::Task<> PermissionsService::resetOnboardingState() {
  // With the key gone, `hasCompletedOnboarding` falls back to false, as on a first run.
  preferences_.remove(QString::fromLatin1(kOnboardingCompleteKey));
  co_return;
}

QCoro::Task<QVariantMap> PermissionsService::checkPermissions() { return readAll(false); }

QCoro::Task<QVariantMap> PermissionsService::checkPermissionsWithRefresh() { return readAll(true); }

QCoro::Task<QVariantMap> PermissionsService::readAll(bool refresh) {
  if (!messenger_) co_return allMissing();
  const PermissionsChannel permissions(*messenger_);
  const WindowControlChannel windowControl(*messenger_);
  try {
    // `refresh` changes this first call only; the accessibility and screen capture reads below are
    // the same for both checks.
    auto first = refresh ? permissions.checkPermissionsWithRefresh() : permissions.checkPermissions();
    const std::optional<PermissionsCheck> check = co_await first;
    if (!check) co_return allMissing();

    auto second = windowControl.checkAccessibilityPermissions();
    const std::optional<bool> accessibility = co_await second;
    // One unanswered call voids the whole result: a microphone just read as granted is reported
    // false too if accessibility gives no answer.
    if (!accessibility) co_return allMissing();

    auto third = permissions.checkScreenCapturePermissionSimple();
    const std::optional<bool> screen = co_await third;
    if (!screen) co_return allMissing();

    // The microphone value may be missing within a valid check; it then reads as false and the
    // other two keep their values.
    QVariantMap all{{QStringLiteral("microphone"), check->microphone.value_or(false)},
                    {QStringLiteral("screenCapture"), *screen},
                    {QStringLiteral("accessibility"), *accessibility}};
    // The "details" key is left out when there is nothing to tell, so callers must expect it to be
    // absent.
    if (!check->details.isEmpty()) {
      QVariantMap details;
      for (auto it = check->details.cbegin(); it != check->details.cend(); ++it) details.insert(it.key(), it.value());
      all.insert(QStringLiteral("details"), details);
    }
    co_return all;
  } catch (const std::exception&) {
    co_return allMissing();
  }
}

QCoro::Task<bool> PermissionsService::requestMicrophonePermission() {
  if (!messenger_) co_return false;
  const PermissionsChannel permissions(*messenger_);
  auto reading = orFalse(permissions.requestMicrophonePermission());
  co_return co_await reading;
}

QCoro::Task<bool> PermissionsService::requestScreenCapturePermission() {
  if (!messenger_) co_return false;
  const PermissionsChannel permissions(*messenger_);
  auto reading = orFalse(permissions.requestScreenCapturePermission());
  co_return co_await reading;
}

QCoro::Task<bool> PermissionsService::forceRefreshScreenCapturePermission() {
  if (!messenger_) co_return false;
  const PermissionsChannel permissions(*messenger_);
  auto reading = orFalse(permissions.forceRefreshScreenCapturePermission());
  co_return co_await reading;
}

QCoro::Task<bool> PermissionsService::requestAccessibilityPermission() {
  if (!messenger_) co_return false;
  const WindowControlChannel windowControl(*messenger_);
  try {
    auto asking = windowControl.requestAccessibilityPermissions();
    const NativeAck asked = co_await asking;
    // Success means only that the runner took the request, not that access was granted; without
    // it, the pause and the check are skipped.
    if (!asked.isSuccess()) co_return false;
  } catch (const std::exception&) {
    co_return false;
  }
  // With the 500 ms pause, a grant made after 300 ms is seen by the check below, one made after
  // 800 ms is not.
  auto pause = Clock::current().sleep(kAccessibilityRecheck);
  co_await pause;
  auto reading = orFalse(windowControl.checkAccessibilityPermissions());
  co_return co_await reading;
}

QCoro::Task<std::optional<QString>> PermissionsService::openSystemSettings(QString type) {
  if (!messenger_) co_return QStringLiteral("The settings could not be opened.");
  const PermissionsChannel permissions(*messenger_);
  try {
    auto opening = permissions.openSystemSettings(type);
    co_return co_await opening;
  } catch (const std::exception&) {
  }
  // Reached only after an exception; an answer from the runner, including none for success, was
  // returned above.
  co_return QStringLiteral("The settings could not be opened.");
}

}  // namespace app
