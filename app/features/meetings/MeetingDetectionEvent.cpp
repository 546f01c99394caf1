/*
 * Turns the runner's argument map into a typed record stamped with the app's own clock, and
 * renders such a record as one line of text.
 */
#include "features/meetings/MeetingDetectionEvent.h"

#include "utils/Clock.h"

#include <stdexcept>

namespace app {
namespace {

// isValid fails for a missing key; isNull also catches a key sent with a null value.
bool present(const QVariant& value) { return value.isValid() && !value.isNull(); }

std::optional<QString> textOf(const QVariantMap& arguments, const char* key) {
  const QVariant value = arguments.value(QLatin1String(key));
  if (!present(value)) return std::nullopt;
  // Rejected instead of converted: a number 5 would otherwise pass as the text "5".
  if (value.typeId() != QMetaType::QString) throw std::invalid_argument(std::string("meetingDetected: ") + key + " is not text");
  return value.toString();
}

}  // namespace

MeetingDetectionEvent MeetingDetectionEvent::fromMap(const QVariantMap& arguments) {
  MeetingDetectionEvent event;
  // The fallback covers absence only; an empty name stays empty.
  event.appName = textOf(arguments, "appName").value_or(QStringLiteral("Unknown"));
  const QVariant microphone = arguments.value(QStringLiteral("isMicrophoneActive"));
  if (present(microphone)) {
    // Strict on purpose of type: toBool alone would also accept the number 1 or the text "true".
    if (microphone.typeId() != QMetaType::Bool) throw std::invalid_argument("meetingDetected: isMicrophoneActive is not a bool");
    event.isMicrophoneActive = microphone.toBool();
  }
  event.reason = textOf(arguments, "reason");
  event.detectedAt = Clock::current().now().toLocalTime();
  return event;
}

QString MeetingDetectionEvent::toString() const {
  // One arg call fills all places in a single pass, so a name containing "%2" is printed as it is.
  return QStringLiteral("MeetingDetectionEvent(appName: %1, isMicrophoneActive: %2, reason: %3, detectedAt: %4)")
      .arg(appName, isMicrophoneActive ? QStringLiteral("true") : QStringLiteral("false"),
           reason.value_or(QStringLiteral("null")), detectedAt.toString(Qt::ISODateWithMs));
}

}  // namespace app
