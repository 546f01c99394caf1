/*
 * Gives each status its name for log lines; checking shares the final return with values outside
 * the enum.
 */
#include "services/NetworkStatus.h"

namespace app {

QString valueName(NetworkStatus status) {
  switch (status) {
    case NetworkStatus::online: return QStringLiteral("online");
    case NetworkStatus::offline: return QStringLiteral("offline");
    case NetworkStatus::serverDown: return QStringLiteral("serverDown");
    case NetworkStatus::checking: break;
  }
  return QStringLiteral("checking");
}

}  // namespace app
