/*
 * Gives each import status its text, used in log lines.
 */
#include "features/upload/ImportStatus.h"

namespace app {

QString valueName(ImportStatus status) {
  switch (status) {
    case ImportStatus::initiating: return QStringLiteral("initiating");
    case ImportStatus::pending: return QStringLiteral("pending");
    case ImportStatus::downloading: return QStringLiteral("downloading");
    case ImportStatus::processing: return QStringLiteral("processing");
    case ImportStatus::completed: return QStringLiteral("completed");
    // Leaves the switch for the final return, so a value outside the enumerators also reads
    // "failed".
    case ImportStatus::failed: break;
  }
  return QStringLiteral("failed");
}

}  // namespace app
