#pragma once

#include "engine/AppEntry.h"

#include <QString>

#include <memory>

class QThread;

namespace engine {

// Finds and loads libApp.so and resolves its entry point.
class AppLoader {
 public:
  // VANTREL_APP_LIBRARY when set, else libApp.so beside the executable.
  static QString defaultLibraryPath();
  // Returns the entry point, or null with *error set.
  static AppMainFunction load(const QString& path, QString* error);
  // Maps the library and runs its initialisers on a thread of its own, so
  // that the caller goes on meanwhile; a later load() of the same path finds
  // it loaded, or waits for it. A failure is left for load() to report. The
  // thread must be waited for before it is destroyed.
  static std::unique_ptr<QThread> preload(const QString& path);
};

}  // namespace engine
