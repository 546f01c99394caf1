#include "features/desktop_integration/PermissionsService.h"

#include "engine/MethodChannel.h"
#include "services/Preferences.h"

#include <stdexcept>

namespace app {

namespace {

const QString kPermissionsChannel = QStringLiteral("io.vantrel.app.permissions");
const QString kWindowControlChannel = QStringLiteral("io.vantrel.app/window_control");

QVariantMap allMissing() {
  return {{QStringLiteral("microphone"), false},
          {QStringLiteral("screenCapture"), false},
          {QStringLiteral("accessibility"), false}};
}

// An absent answer is false; anything but a boolean fails the whole check.
bool booleanAnswer(const engine::MethodResponse& response) {
  if (!response.isSuccess()) throw std::runtime_error("permission call failed");
  if (!response.value.isValid() || response.value.isNull()) return false;
  if (response.value.typeId() != QMetaType::Bool) throw std::runtime_error("not a boolean");
  return response.value.toBool();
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
  preferences_.remove(QString::fromLatin1(kOnboardingCompleteKey));
  co_return;
}

QCoro::Task<QVariantMap> PermissionsService::checkPermissions() {
  if (!messenger_) co_return allMissing();
  const engine::MethodChannel permissions(*messenger_, kPermissionsChannel);
  const engine::MethodChannel windowControl(*messenger_, kWindowControlChannel);
  try {
    const QString checkMethod = QStringLiteral("checkPermissions");
    auto first = permissions.call(checkMethod);
    const engine::MethodResponse map = co_await first;
    if (!map.isSuccess() || map.value.typeId() != QMetaType::QVariantMap) co_return allMissing();
    const QVariant microphone = map.value.toMap().value(QStringLiteral("microphone"));

    const QString accessibilityMethod = QStringLiteral("checkAccessibilityPermissions");
    auto second = windowControl.call(accessibilityMethod);
    const engine::MethodResponse accessibility = co_await second;
    const bool hasAccessibility = booleanAnswer(accessibility);

    const QString screenMethod = QStringLiteral("checkScreenCapturePermissionSimple");
    auto third = permissions.call(screenMethod);
    const engine::MethodResponse screen = co_await third;
    const bool hasScreen = booleanAnswer(screen);

    co_return QVariantMap{{QStringLiteral("microphone"), microphone.typeId() == QMetaType::Bool && microphone.toBool()},
                          {QStringLiteral("screenCapture"), hasScreen},
                          {QStringLiteral("accessibility"), hasAccessibility}};
  } catch (const std::exception&) {
    co_return allMissing();
  }
}

}  // namespace app
