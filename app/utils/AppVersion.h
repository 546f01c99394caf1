#pragma once

#include <QString>

namespace app {

// The build's own version (the project version, without a build number).
// Start-up makes it the application version that About and the update check read.
class AppVersion {
 public:
  static QString build();
  // The application version once start-up set it, else the build's.
  static QString running();
};

}  // namespace app
