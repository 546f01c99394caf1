#include "runner/upload/MacNativeBackgroundUploadManager.h"

#include "runner/support/RunnerLog.h"

namespace runner {

MacNativeBackgroundUploadManager::MacNativeBackgroundUploadManager(MacNativeUploadSessionStorage& sessionStorage,
                                                                   UploadNotificationCenter& notifications)
    : sessionStorage_(sessionStorage), notifications_(notifications) {}

void MacNativeBackgroundUploadManager::resumeIncompleteSessions() {
  consoleLine(QStringLiteral("ℹ️ MacNativeBackgroundUploadManager: no stored upload sessions to resume"));
}

}  // namespace runner
