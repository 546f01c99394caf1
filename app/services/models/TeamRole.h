#pragma once

#include <QString>

namespace app {

// The user's role in the selected team.
enum class TeamRole { OWNER, ADMIN, MEMBER, GUEST };

namespace TeamRoleExtension {
// Case-insensitive; anything but OWNER, ADMIN or MEMBER (spaces included) is GUEST.
TeamRole fromString(const QString& text);
QString value(TeamRole role);
}  // namespace TeamRoleExtension

}  // namespace app
