#pragma once

#include "runner/upload/UploadSessionStore.h"

namespace runner {

// The store of upload sessions: one per process, made by the composition
// root. Thread: the upload engine's worker, and the main thread at launch
// before any upload runs.
class MacNativeUploadSessionStorage : public UploadSessionStore {
 public:
  void cleanupOldSessions(int olderThanDays) override;
};

}  // namespace runner
