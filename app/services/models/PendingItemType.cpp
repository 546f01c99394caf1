/*
 * Translates item types to and from their names by exact, case-sensitive match. The name
 * "fileUpload" has no test of its own and reaches the last return like unknown text, so a new type
 * needs a line in both functions.
 */
#include "services/models/PendingItemType.h"

namespace app {

PendingItemType pendingItemTypeFromName(const QString& name) {
  if (name == QLatin1String("recording")) return PendingItemType::recording;
  if (name == QLatin1String("linkUpload")) return PendingItemType::linkUpload;
  return PendingItemType::fileUpload;
}

QString valueName(PendingItemType type) {
  switch (type) {
    case PendingItemType::recording: return QStringLiteral("recording");
    case PendingItemType::linkUpload: return QStringLiteral("linkUpload");
    case PendingItemType::fileUpload: break;
  }
  return QStringLiteral("fileUpload");
}

}  // namespace app
