#pragma once

#include "runner/upload/UploadEngine.h"

namespace runner {

class MacNativeUploadSessionStorage;
class UploadNotificationCenter;

// The background upload engine: one per process, made by the composition
// root. Thread: its public operations are called from the main thread; its
// sessions and transfers will live on its own worker thread.
class MacNativeBackgroundUploadManager : public UploadEngine {
 public:
  MacNativeBackgroundUploadManager(MacNativeUploadSessionStorage& sessionStorage,
                                   UploadNotificationCenter& notifications);

  void resumeIncompleteSessions() override;

  MacNativeUploadSessionStorage& sessionStorage() const { return sessionStorage_; }

 private:
  MacNativeUploadSessionStorage& sessionStorage_;
  UploadNotificationCenter& notifications_;
};

}  // namespace runner
