/*
 * Translates encodings to and from their names by exact match, falling back to original both ways.
 * "Mobile" with a capital gives original, and the result no longer shows that the name was
 * unknown.
 */
#include "services/models/ProfileType.h"

namespace app {

ProfileType profileTypeFromName(const QString& name) {
  if (name == QLatin1String("compressed")) return ProfileType::compressed;
  if (name == QLatin1String("mobile")) return ProfileType::mobile;
  return ProfileType::original;
}

QString valueName(ProfileType profile) {
  switch (profile) {
    case ProfileType::compressed: return QStringLiteral("compressed");
    case ProfileType::mobile: return QStringLiteral("mobile");
    case ProfileType::original: break;
  }
  return QStringLiteral("original");
}

}  // namespace app
