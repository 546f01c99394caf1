/*
 * Carries meeting detection traffic between the app and the runner over one method channel.
 * Outgoing methods are coroutines that await the channel client and turn a missing answer into a
 * default value. Incoming reports all pass through handleRunnerCall, which checks their arguments,
 * logs them and passes them on as a signal or through a callback. Detections and endings go out as
 * signals, while recording requests, app mutes and the settings request go to callbacks that may
 * be unset.
 */
#include "features/meetings/MeetingDetectionService.h"

#include "engine/ChannelNames.h"

#include <QVariantMap>

#include <stdexcept>

namespace app {
namespace {

// The static lives until the program exits, so the reference given to channel_ in the constructor
// does not dangle.
const Logger& logger() {
  static const Logger instance(QStringLiteral("MeetingDetectionService"));
  return instance;
}

// Absent or null: none; text: the text; anything else: the call is dropped.
std::optional<QString> textArgument(const QVariant& arguments, const char* key) {
  // Arguments that cannot be read as a map become an empty map, so the key counts as absent and
  // nothing is thrown.
  const QVariant value = arguments.toMap().value(QLatin1String(key));
  if (!value.isValid() || value.isNull()) return std::nullopt;
  // The throw ends in the catch of handleRunnerCall, which logs the text given here; a caller
  // outside that try block would need its own handling.
  if (value.typeId() != QMetaType::QString) throw std::invalid_argument(std::string(key) + " is not text");
  return value.toString();
}

// A value that cannot be read as a list gives an empty result. An element with no text form is
// kept as an empty string, so positions and length match the list received.
QStringList textList(const QVariant& value) {
  QStringList out;
  for (const QVariant& element : value.toList()) out << element.toString();
  return out;
}

QVariantMap appArgument(const QString& appName) { return {{QStringLiteral("appName"), appName}}; }

}  // namespace

MeetingDetectionService::MeetingDetectionService(const engine::BinaryMessenger::Endpoint& messenger, QObject* parent)
    : QObject(parent), channel_(messenger, QString::fromLatin1(engine::channels::kMeetingDetection), logger()) {
  channel_.setHandler([this](const engine::MethodCall& call) { handleRunnerCall(call); });
}

QCoro::Task<> MeetingDetectionService::startMonitoring() {
  auto call = channel_.call(QStringLiteral("startMonitoring"), {}, QStringLiteral("Failed to start meeting detection"));
  // The test is on the optional, not on the value in it: a call that succeeds with a null result
  // still counts as success and is logged.
  if (co_await call) logger().info(QStringLiteral("Meeting detection monitoring started"));
}

QCoro::Task<> MeetingDetectionService::stopMonitoring() {
  auto call = channel_.call(QStringLiteral("stopMonitoring"), {}, QStringLiteral("Failed to stop meeting detection"));
  if (co_await call) logger().info(QStringLiteral("Meeting detection monitoring stopped"));
}

// Both parameters are taken by value because a coroutine outlives the caller's expression:
// references to the temporaries passed by isMonitoring and isEnabled could dangle after the
// suspension.
QCoro::Task<bool> MeetingDetectionService::askBoolean(QString method, QString failurePrefix) {
  auto call = channel_.call(method, {}, failurePrefix);
  const std::optional<QVariant> answer = co_await call;
  // False covers both a failed call and a real "no", so callers cannot tell the two apart; only
  // the log shows a failure.
  co_return answer && answer->toBool();
}

QCoro::Task<bool> MeetingDetectionService::isMonitoring() {
  return askBoolean(QStringLiteral("isMonitoring"), QStringLiteral("Failed to check monitoring status"));
}

QCoro::Task<bool> MeetingDetectionService::isEnabled() {
  return askBoolean(QStringLiteral("isEnabled"), QStringLiteral("Failed to check if enabled"));
}

QCoro::Task<> MeetingDetectionService::setEnabled(bool enabled) {
  // The argument is the bare bool, unlike setRecordingActive, which sends a map with the key
  // "active".
  auto call = channel_.call(QStringLiteral("setEnabled"), enabled, QStringLiteral("Failed to set meeting detection enabled"));
  if (co_await call) logger().info(QStringLiteral("Meeting detection enabled: ") + (enabled ? "true" : "false"));
}

QCoro::Task<MeetingDetectionService::KnownMeetingApps> MeetingDetectionService::getKnownMeetingApps() {
  auto call = channel_.call(QStringLiteral("getKnownMeetingApps"), {}, QStringLiteral("Failed to get known meeting apps"));
  const std::optional<QVariant> answer = co_await call;
  // A failed call gives two empty lists. A successful answer that lacks one of the keys gives an
  // empty list for that key only.
  if (!answer) co_return KnownMeetingApps{};
  const QVariantMap map = answer->toMap();
  co_return KnownMeetingApps{textList(map.value(QStringLiteral("browsers"))),
                             textList(map.value(QStringLiteral("meetingApps")))};
}

QCoro::Task<QStringList> MeetingDetectionService::getDisabledApps() {
  auto call = channel_.call(QStringLiteral("getDisabledApps"), {}, QStringLiteral("Failed to get disabled apps"));
  const std::optional<QVariant> answer = co_await call;
  co_return answer ? textList(*answer) : QStringList();
}

// The name is taken by value since it is used again after the await, for the log line. The key
// "appName" is the same one that handleRunnerCall reads in the runner's own mute reports.
QCoro::Task<> MeetingDetectionService::disableAppNotifications(QString appName) {
  auto call = channel_.call(QStringLiteral("disableAppNotifications"), appArgument(appName),
                            QStringLiteral("Failed to disable app notifications"));
  if (co_await call) logger().info(QStringLiteral("Disabled notifications for: ") + appName);
}

QCoro::Task<> MeetingDetectionService::enableAppNotifications(QString appName) {
  auto call = channel_.call(QStringLiteral("enableAppNotifications"), appArgument(appName),
                            QStringLiteral("Failed to enable app notifications"));
  if (co_await call) logger().info(QStringLiteral("Enabled notifications for: ") + appName);
}

QCoro::Task<> MeetingDetectionService::dismissNotification() {
  auto call = channel_.call(QStringLiteral("dismissNotification"), {}, QStringLiteral("Failed to dismiss notification"));
  // Awaited so that the returned task ends only when the runner has answered; the answer itself is
  // not used.
  co_await call;
}

QCoro::Task<> MeetingDetectionService::setRecordingActive(bool active) {
  auto call = channel_.call(QStringLiteral("setRecordingActive"), QVariantMap{{QStringLiteral("active"), active}},
                            QStringLiteral("Failed to set recording state"));
  co_await call;
}

// Runs for each call from the runner. Argument checks throw or return before a callback or signal
// is reached, so a malformed report changes nothing in the app. The try block also spans the
// callbacks, so a std::exception thrown by one is logged here and does not reach the channel. A
// method name that matches no branch is ignored without a log line.
void MeetingDetectionService::handleRunnerCall(const engine::MethodCall& call) {
  const QString& method = call.method;
  try {
    if (method == QLatin1String("meetingDetected")) {
      // A detection without a map is dropped silently, before fromMap sees it.
      if (call.arguments.typeId() != QMetaType::QVariantMap) return;
      const MeetingDetectionEvent event = MeetingDetectionEvent::fromMap(call.arguments.toMap());
      logger().info(QStringLiteral("Meeting detected: ") + event.appName);
      emit meetingDetected(event);
    } else if (method == QLatin1String("meetingEnded")) {
      logger().info(QStringLiteral("Meeting ended"));
      emit meetingEnded();
    } else if (method == QLatin1String("startMeetingRecording")) {
      // Both arguments are read before anything runs, so a detectedApp that is not text drops the
      // whole request, although it is used only in the log. An absent recordingType is passed on
      // as an empty optional.
      const std::optional<QString> app = textArgument(call.arguments, "detectedApp");
      const std::optional<QString> type = textArgument(call.arguments, "recordingType");
      logger().info(QStringLiteral("Recording requested from native HUD for: ") + app.value_or(QStringLiteral("Unknown")));
      if (onRecordingRequested) onRecordingRequested(type);
    } else if (method == QLatin1String("appNotificationsDisabled")) {
      const std::optional<QString> name = textArgument(call.arguments, "appName");
      // With no name there is no app to mute, so the report ends here. The enabling branch below
      // follows the same rule.
      if (!name) return;
      logger().info(QStringLiteral("App notifications disabled from native: ") + *name);
      if (onAppDisabled) onAppDisabled(*name);
    } else if (method == QLatin1String("appNotificationsEnabled")) {
      const std::optional<QString> name = textArgument(call.arguments, "appName");
      if (!name) return;
      logger().info(QStringLiteral("App notifications enabled from native: ") + *name);
      if (onAppEnabled) onAppEnabled(*name);
    } else if (method == QLatin1String("openMeetingDetectionSettings")) {
      logger().info(QStringLiteral("Open settings requested from native HUD"));
      if (onSettingsRequested) onSettingsRequested();
    }
    // "openApp": the runner has already brought the app to the front.
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Dropped runner call ") + method, QString::fromUtf8(e.what()));
  }
}

}  // namespace app
