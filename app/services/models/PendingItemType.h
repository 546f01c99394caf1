#pragma once

#include <QString>

namespace app {

// What a pending library entry is waiting for.
enum class PendingItemType { recording, fileUpload, linkUpload };

// By value name; no match gives fileUpload.
PendingItemType pendingItemTypeFromName(const QString& name);
QString valueName(PendingItemType type);

}  // namespace app
