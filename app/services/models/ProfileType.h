#pragma once

#include <QString>

namespace app {

// The encodings of a file.
enum class ProfileType { original, compressed, mobile };

// By value name; no match gives original.
ProfileType profileTypeFromName(const QString& name);
QString valueName(ProfileType profile);

}  // namespace app
