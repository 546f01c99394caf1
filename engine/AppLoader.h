#pragma once

#include "engine/AppEntry.h"

#include <QString>

namespace engine {

// Finds and loads libApp.so and resolves its entry point.
class AppLoader {
 public:
  // VANTREL_APP_LIBRARY when set, else libApp.so beside the executable.
  static QString defaultLibraryPath();
  // Returns the entry point, or null with *error set.
  static AppMainFunction load(const QString& path, QString* error);
};

}  // namespace engine
