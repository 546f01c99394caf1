#include "runner/permissions/PermissionProbes.h"

#include "platform/capture/PulseConnection.h"

namespace runner {

PermissionProbes PermissionProbes::system(platform::capture::PulseConnection& soundServer) {
  return {[&soundServer] {
            QString error;
            const auto defaults = soundServer.serverDefaults(&error);
            return defaults && !defaults->defaultSource.isEmpty() &&
                   soundServer.sourceInfo(defaults->defaultSource, &error).has_value();
          },
          [] { return platform::probeDisplay(); }};
}

}  // namespace runner
