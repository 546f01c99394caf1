#pragma once

#include "services/MacInstallSource.h"

namespace app {

// Finds out how this copy was installed: the configuration value
// FORCE_MAC_INSTALL_SOURCE when it names a source, else detection. Builds
// for Linux are never store builds, so detection there gives direct.
class AppInstallService {
 public:
  MacInstallSource detectMacInstallSource() const;

 private:
  MacInstallSource detectAutomatically() const;
};

}  // namespace app
