/*
 * Checks an error report for uncaught failures and builds the JSON that is sent.
 */
#include "services/ErrorEvent.h"

#include <QJsonArray>

namespace app {

bool ErrorEvent::hasUnhandledException() const {
  for (const Exception& exception : exceptions) {
    // Comparing an empty optional with false yields false, so an exception whose handling is not
    // known does not count as unhandled.
    if (exception.handled == false) return true;
  }
  return false;
}

QJsonObject ErrorEvent::toJson() const {
  QJsonArray list;
  for (const Exception& exception : exceptions) {
    // An absent stack trace or handled flag is written as null, so the key remains and "not known"
    // stays distinct from false.
    list.append(QJsonObject{
        {QStringLiteral("type"), exception.type},
        {QStringLiteral("value"), exception.value},
        {QStringLiteral("stackTrace"), exception.stackTrace ? QJsonValue(*exception.stackTrace) : QJsonValue()},
        {QStringLiteral("handled"), exception.handled ? QJsonValue(*exception.handled) : QJsonValue()},
    });
  }
  return QJsonObject{
      {QStringLiteral("eventId"), eventId},
      {QStringLiteral("timestamp"), timestamp.toUTC().toString(Qt::ISODateWithMs)},
      {QStringLiteral("level"), level},
      {QStringLiteral("message"), message ? QJsonValue(*message) : QJsonValue()},
      {QStringLiteral("exceptions"), list},
      {QStringLiteral("hint"), hint},
  };
}

}  // namespace app
