/*
 * Maps role names to TeamRole and back. value() gives the upper-case names that fromString
 * compares with, so a role turned into text and back is unchanged.
 */
#include "services/models/TeamRole.h"

namespace app::TeamRoleExtension {

TeamRole fromString(const QString& text) {
  const QString upper = text.toUpper();
  if (upper == QLatin1String("OWNER")) return TeamRole::OWNER;
  if (upper == QLatin1String("ADMIN")) return TeamRole::ADMIN;
  if (upper == QLatin1String("MEMBER")) return TeamRole::MEMBER;
  return TeamRole::GUEST;
}

QString value(TeamRole role) {
  switch (role) {
    case TeamRole::OWNER: return QStringLiteral("OWNER");
    case TeamRole::ADMIN: return QStringLiteral("ADMIN");
    case TeamRole::MEMBER: return QStringLiteral("MEMBER");
    // GUEST shares the final return. With no default case a compiler can warn about a role added
    // to the enum but not here; until handled, it would be written as GUEST.
    case TeamRole::GUEST: break;
  }
  return QStringLiteral("GUEST");
}

}  // namespace app::TeamRoleExtension
