#pragma once

#include <QString>

namespace app {

// Progress stages of a pending library entry, in the order of progress.
enum class PendingItemState { preparing, active, uploading, processing, completed, failed };

// By value name; no match gives failed (an item restored in an unknown state
// is offered for retry rather than shown as running).
PendingItemState pendingItemStateFromName(const QString& name);
QString valueName(PendingItemState state);

// States only move forward: to failed at any time, otherwise to the same or
// a later stage. Failed ranks lowest, so a failed item may move anywhere again.
bool isForwardTransition(PendingItemState current, PendingItemState target);

}  // namespace app
