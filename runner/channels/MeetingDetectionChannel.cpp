/*
 * Connects the app's meeting detection calls to one MeetingDetectionService and lends that service
 * the channel for its own messages back. The constructor attaches the channel, then fills the
 * method table, using small factories for the call shapes that repeat: no argument, an 'active'
 * flag, an app name. Calls with a missing argument are answered INVALID_ARGS before the service is
 * touched. The service and the settings are held by reference, so both must outlive this object.
 */
#include "runner/channels/MeetingDetectionChannel.h"

#include "runner/channels/ChannelArguments.h"
#include "runner/meetings/MeetingDetectionConfig.h"
#include "runner/meetings/MeetingDetectionService.h"
#include "runner/support/RunnerSettings.h"

#include "engine/ChannelNames.h"

namespace runner {

MeetingDetectionChannel::MeetingDetectionChannel(const engine::BinaryMessenger::Endpoint& messenger,
                                                 MeetingDetectionService& service, RunnerSettings& settings)
    : MethodChannelHandler(messenger, engine::channels::kMeetingDetection,
                           QStringLiteral("🎯 Meeting detection method called: ")),
      service_(service),
      settings_(settings) {
  // The base class is complete by now, so channel() is already usable; the destructor undoes this
  // call.
  service_.methodChannel.attach(channel());
  using engine::MethodCall;
  using engine::MethodResult;
  using Action = void (MeetingDetectionService::*)();
  // The handlers hold the service itself, not this handler (a nested capture
  // of `this` inside the constructor trips the sanitizer's type check).
  MeetingDetectionService* detector = &service_;
  // The factories copy the service pointer and the member pointer into the handler, because the
  // handler runs long after these locals are gone. Success is answered once the call returns and
  // says nothing of its effect.
  auto plain = [detector](Action action) {
    return [detector, action](const MethodCall&, const MethodResult& result) {
      (detector->*action)();
      result.success();
    };
  };
  using Flag = void (MeetingDetectionService::*)(bool);
  auto activeFlag = [detector](Flag set) {
    return [detector, set](const MethodCall& call, const MethodResult& result) {
      const auto active = boolArgument(call.arguments, "active");
      // This asks whether a value was found, not whether it is true: active=false passes and
      // reaches the setter as false.
      if (!active) {
        result.error(QStringLiteral("INVALID_ARGS"), QStringLiteral("Expected 'active' Bool argument"));
        return;
      }
      (detector->*set)(*active);
      result.success();
    };
  };
  using PerApp = void (MeetingDetectionService::*)(const QString&);
  // The handler keeps the bare message pointer, so pass a string literal; a temporary's buffer
  // would be gone by the time of the call.
  auto perApp = [detector](PerApp apply, const char* message) {
    return [detector, apply, message](const MethodCall& call, const MethodResult& result) {
      const auto appName = textArgument(call.arguments, "appName");
      if (!appName) {
        result.error(QStringLiteral("INVALID_ARGS"), QString::fromUtf8(message));
        return;
      }
      (detector->*apply)(*appName);
      result.success();
    };
  };

  addMethod(QStringLiteral("startMonitoring"), plain(&MeetingDetectionService::startMonitoring));
  addMethod(QStringLiteral("stopMonitoring"), plain(&MeetingDetectionService::stopMonitoring));
  addMethod(QStringLiteral("isMonitoring"),
            [this](const MethodCall&, const MethodResult& result) { result.success(service_.isMonitoring); });
  // The flag is the whole argument here, not an entry in a map.
  addMethod(QStringLiteral("setEnabled"), [this](const MethodCall& call, const MethodResult& result) {
    const auto enabled = bareBool(call.arguments);
    if (!enabled) {
      result.error(QStringLiteral("INVALID_ARGS"), QStringLiteral("Expected Bool argument"));
      return;
    }
    // The flag and the stored setting change before monitoring starts or stops, so code run by
    // either call already finds the new value.
    service_.isEnabled = *enabled;
    settings_.setValue(QStringLiteral("meetingDetectionEnabled"), *enabled);
    *enabled ? service_.startMonitoring() : service_.stopMonitoring();
    result.success();
  });
  addMethod(QStringLiteral("isEnabled"),
            [this](const MethodCall&, const MethodResult& result) { result.success(service_.isEnabled); });
  addMethod(QStringLiteral("showHUD"), perApp(&MeetingDetectionService::showHUD, "Expected appName argument"));
  addMethod(QStringLiteral("hideHUD"), plain(&MeetingDetectionService::hideHUD));
  addMethod(QStringLiteral("dismissNotification"), plain(&MeetingDetectionService::userDismissedNotification));
  addMethod(QStringLiteral("setRecordingActive"), activeFlag(&MeetingDetectionService::setRecordingActive));
  addMethod(QStringLiteral("setDictationActive"), activeFlag(&MeetingDetectionService::setDictationActive));
  addMethod(QStringLiteral("getDisabledApps"),
            [this](const MethodCall&, const MethodResult& result) { result.success(service_.disabledApps()); });
  addMethod(QStringLiteral("disableAppNotifications"),
            perApp(&MeetingDetectionService::disableNotificationsForApp, "Expected 'appName' String argument"));
  addMethod(QStringLiteral("enableAppNotifications"),
            perApp(&MeetingDetectionService::enableNotificationsForApp, "Expected 'appName' String argument"));
  addMethod(QStringLiteral("getKnownMeetingApps"), [](const MethodCall&, const MethodResult& result) {
    result.success(QVariantMap{{"meetingApps", MeetingDetectionConfig::sortedMeetingAppNames()},
                               {"browsers", MeetingDetectionConfig::browserDisplayNames()}});
  });
}

// This runs before the base destroys the channel, so the service is not left with a dead one.
MeetingDetectionChannel::~MeetingDetectionChannel() { service_.methodChannel.detach(); }

}  // namespace runner
