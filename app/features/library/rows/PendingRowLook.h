#pragma once

#include "services/models/PendingItem.h"

#include <QString>

#include <chrono>

namespace app {

// How a pending item's row looks and answers, from the item alone.
struct PendingRowLook {
  enum class Thumbnail { spinner, microphone, progressRing, retryGlyph, errorGlyph };
  enum class Tint { accent, red, orange };

  Thumbnail thumbnail = Thumbnail::spinner;
  Tint tint = Tint::accent;
  bool isClickable = false;    // only a failed row opens the actions dialog
  bool canRetry = false;       // failed with a backup: retry icon, "Retry Upload", "Retry"
  QString durationText;        // "--:--" while there is nothing to count

  static PendingRowLook of(const PendingItem& item);
  // A local file or a segment backup to upload again from.
  static bool hasBackup(const PendingItem& item);
  // "0:05", "59:59", from one hour "1h 2m 5s"; whole seconds.
  static QString formatDuration(std::chrono::microseconds duration);

  friend bool operator==(const PendingRowLook&, const PendingRowLook&) = default;
};

}  // namespace app
