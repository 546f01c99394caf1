#pragma once

#include "runner/upload/MacNativeUploadSession.h"
#include "runner/upload/MacPresignedUrlManager.h"

#include <QString>

#include <memory>
#include <optional>

namespace runner {

// The upload manager's in-memory context of one open session. Copies share
// the session's URL cache, so a copy taken under the manager's lock can be
// used after the lock is released.
struct SessionContext {
  MacNativeUploadSession session;  // the master copy; every change is also saved
  std::shared_ptr<MacPresignedUrlManager> urlManager;
  std::optional<QString> tempFileId;  // the app's temporary id of the recording
  quint64 order = 0;  // when the context entered memory: ties of createdAt
};

}  // namespace runner
