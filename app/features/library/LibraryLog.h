#pragma once

#include "services/models/File.h"
#include "utils/Logger.h"

#include <QString>

namespace app::library_log {

// The logger of LibraryProvider, shared by its source files.
inline const Logger& logger() {
  static const Logger instance(QStringLiteral("LibraryProvider"));
  return instance;
}

// The first eight characters of an id (all of a shorter one).
inline QString shortId(const QString& id) { return id.left(8); }

// "name (abcdefgh...)".
inline QString fileTag(const File& file) {
  return file.name + QStringLiteral(" (") + shortId(file.id) + QStringLiteral("...)");
}

}  // namespace app::library_log
