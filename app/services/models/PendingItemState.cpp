/*
 * Names the stages through one table searched in both directions, and decides which stage may
 * follow another. Ranks come from the enum's declaration order, preparing 0 to completed 4, with
 * failed lowered to -1, so reordering the enum changes the allowed moves.
 */
#include "services/models/PendingItemState.h"

#include <array>
#include <utility>

namespace app {
namespace {

// A new stage needs a row and a larger array size; without a row valueName would write it as
// "failed".
const std::array<std::pair<PendingItemState, const char*>, 6> kNames = {{
    {PendingItemState::preparing, "preparing"},
    {PendingItemState::active, "active"},
    {PendingItemState::uploading, "uploading"},
    {PendingItemState::processing, "processing"},
    {PendingItemState::completed, "completed"},
    {PendingItemState::failed, "failed"},
}};

int rank(PendingItemState state) {
  return state == PendingItemState::failed ? -1 : static_cast<int>(state);
}

}  // namespace

PendingItemState pendingItemStateFromName(const QString& name) {
  for (const auto& [state, text] : kNames)
    if (name == QLatin1String(text)) return state;
  return PendingItemState::failed;
}

QString valueName(PendingItemState state) {
  for (const auto& [value, text] : kNames)
    if (value == state) return QString::fromLatin1(text);
  return QStringLiteral("failed");
}

bool isForwardTransition(PendingItemState current, PendingItemState target) {
  // Failed is tested first, since its rank of -1 would bar it as a target. Processing (3) to
  // uploading (2) is refused; failed (-1) to preparing (0) passes.
  return target == PendingItemState::failed || rank(target) >= rank(current);
}

}  // namespace app
