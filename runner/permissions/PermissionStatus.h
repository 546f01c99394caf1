/*
 * Declares a three-way permission state and its conversion to text.
 */
#pragma once

#include <QString>

namespace runner {

enum class PermissionStatus { granted, denied, notDetermined };

QString permissionStatusName(PermissionStatus status);

}  // namespace runner
