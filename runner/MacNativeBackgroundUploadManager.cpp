/*
 * Supplies the shared upload manager, built on first use; its own resume step only writes a
 * console line.
 */
#include "MacNativeBackgroundUploadManager.h"

#include "RunnerLog.h"

namespace runner {

MacNativeBackgroundUploadManager& MacNativeBackgroundUploadManager::shared() {
  static MacNativeBackgroundUploadManager manager;
  return manager;
}

void MacNativeBackgroundUploadManager::resumeIncompleteSessions() {
  consoleLine(QStringLiteral("ℹ️ MacNativeBackgroundUploadManager: no stored upload sessions to resume"));
}

}  // namespace runner
