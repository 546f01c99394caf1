#include "runner/upload/MacNativeUploadSessionStorage.h"

namespace runner {

void MacNativeUploadSessionStorage::cleanupOldSessions(int) {}

}  // namespace runner
