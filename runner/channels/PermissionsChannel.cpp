#include "runner/channels/PermissionsChannel.h"

#include "runner/support/RunnerLog.h"
#include "runner/support/RunnerSettings.h"

#include "engine/ChannelNames.h"

#include <QProcess>

namespace runner {

PermissionsChannel::PermissionsChannel(const engine::BinaryMessenger::Endpoint& messenger, RunnerSettings& settings,
                                       PermissionProbes probes)
    : MethodChannelHandler(messenger, engine::channels::kPermissions, QStringLiteral("🔒 Permissions method called: ")),
      settings_(settings),
      probes_(std::move(probes)),
      audio_(probes_),
      screen_(settings, probes_) {
  using engine::MethodCall;
  using engine::MethodResult;
  auto answer = [this](auto value) {
    return [this, value](const MethodCall&, const MethodResult& result) { result.success(value(this)); };
  };
  addMethod(QStringLiteral("checkPermissions"), answer([](PermissionsChannel* self) { return self->permissionMap(true); }));
  addMethod(QStringLiteral("checkPermissionsWithRefresh"),
            answer([](PermissionsChannel* self) { return self->permissionMap(false); }));
  addMethod(QStringLiteral("requestMicrophonePermission"),
            answer([](PermissionsChannel* self) { return self->audio_.requestMicrophonePermission(); }));
  addMethod(QStringLiteral("checkScreenCapturePermission"), answer([](PermissionsChannel* self) {
              consoleLine(QStringLiteral("🔍 ScreenCapturePermissionService: Checking screen capture permission..."));
              return self->screen_.checkScreenCapturePermissionSimple();
            }));
  addMethod(QStringLiteral("checkScreenCapturePermissionSimple"),
            answer([](PermissionsChannel* self) { return self->screen_.checkScreenCapturePermissionSimple(); }));
  addMethod(QStringLiteral("forceRefreshScreenCapturePermission"),
            answer([](PermissionsChannel* self) { return self->screen_.forceRefreshScreenCapturePermission(); }));
  addMethod(QStringLiteral("requestScreenCapturePermission"),
            answer([](PermissionsChannel* self) { return self->screen_.requestScreenCapturePermission(); }));
  addMethod(QStringLiteral("markScreenCapturePermissionGranted"), [this](const MethodCall&, const MethodResult& result) {
    screen_.markPermissionExplicitlyGranted();
    result.success();
  });
  addMethod(QStringLiteral("resetScreenCapturePermissionState"), [this](const MethodCall&, const MethodResult& result) {
    screen_.resetExplicitPermissionFlag();
    result.success();
  });
  addMethod(QStringLiteral("debugScreenCapturePermission"),
            answer([](PermissionsChannel* self) { return self->screen_.getDebugInfo(); }));
  addMethod(QStringLiteral("openSystemSettings"), [this](const MethodCall& call, const MethodResult& result) {
    openSystemSettings(call.arguments);
    result.success();
  });
}

QVariantMap PermissionsChannel::permissionMap(bool withSystemAudioCheck) {
  const bool microphone = audio_.isMicrophoneAuthorized();
  if (withSystemAudioCheck) audio_.checkAudioCapturePermission(false);
  const bool accessibility = screen_.isAccessibilityTrusted();
  const bool screenCapture = screen_.checkScreenCapturePermissionSimple();
  return {{"microphone", microphone}, {"screenCapture", screenCapture}, {"accessibility", accessibility}};
}

void PermissionsChannel::openSystemSettings(const QVariant& arguments) {
  QString type = QStringLiteral("microphone");
  if (arguments.typeId() == QMetaType::QVariantMap) {
    const QVariant value = arguments.toMap().value(QStringLiteral("type"));
    if (value.typeId() == QMetaType::QString) type = value.toString();
  }
  if (type != "screenCapture" && type != "microphone" && type != "accessibility") {
    consoleLine(QStringLiteral("⚠️ Unknown permission type: ") + type + QStringLiteral(", falling back to Microphone"));
    type = QStringLiteral("microphone");
  }
  QStringList command = settings_.stringList(QString::fromLatin1(kOpenSettingsCommandKey)).value_or(QStringList{});
  command.removeAll(QString());
  if (command.isEmpty()) {
    consoleLine(QStringLiteral("ℹ️ No settings command configured; open the %1 settings of the desktop by hand").arg(type));
    return;
  }
  // Run directly, never through a shell: the pane type is one argument.
  const QString program = command.takeFirst();
  if (!QProcess::startDetached(program, command << type)) {
    consoleLine(QStringLiteral("⚠️ Could not run the settings command: ") + program);
  }
}

}  // namespace runner
