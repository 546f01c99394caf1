/*
 * Maps each permission status to a fixed text spelled like its enumerator; a value outside the
 * enum gives an empty string.
 */
#include "runner/permissions/PermissionStatus.h"

namespace runner {

QString permissionStatusName(PermissionStatus status) {
  switch (status) {
    case PermissionStatus::granted:
      return QStringLiteral("granted");
    case PermissionStatus::denied:
      return QStringLiteral("denied");
    case PermissionStatus::notDetermined:
      return QStringLiteral("notDetermined");
  }
  return {};
}

}  // namespace runner
