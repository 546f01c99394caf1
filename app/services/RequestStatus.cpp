/*
 * Turns a request's load state into text, bare or prefixed, so failed prints as "failed" or
 * "RequestStatus.failed".
 */
#include "services/RequestStatus.h"

namespace app {

QString requestStatusName(RequestStatus status) {
  switch (status) {
    case RequestStatus::idle: return QStringLiteral("idle");
    case RequestStatus::pending: return QStringLiteral("pending");
    case RequestStatus::succeeded: return QStringLiteral("succeeded");
    case RequestStatus::failed: return QStringLiteral("failed");
  }
  // Reached only by a value outside the enumeration.
  return QString();
}

QString toString(RequestStatus status) { return QStringLiteral("RequestStatus.") + requestStatusName(status); }

}  // namespace app
