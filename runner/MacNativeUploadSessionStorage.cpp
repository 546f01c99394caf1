/*
 * Supplies the shared session store, built on first use and kept until exit.
 */
#include "MacNativeUploadSessionStorage.h"

namespace runner {

MacNativeUploadSessionStorage& MacNativeUploadSessionStorage::shared() {
  static MacNativeUploadSessionStorage storage;
  return storage;
}

void MacNativeUploadSessionStorage::cleanupOldSessions(int) {}

}  // namespace runner
