/*
 * Derives the whole look of a pending row from the item's state, type, duration and backup. of()
 * starts from the defaults, spinner, accent tint and not clickable, and each state changes only
 * what differs. Nothing is stored between calls, so equal items give equal looks.
 */
#include "features/library/rows/PendingRowLook.h"

namespace app {

bool PendingRowLook::hasBackup(const PendingItem& item) {
  return item.localBackupPath.has_value() || item.segmentBackupId.has_value();
}

PendingRowLook PendingRowLook::of(const PendingItem& item) {
  PendingRowLook look;
  const bool isRecording = item.type == PendingItemType::recording;
  const auto formatted = [&item] { return formatDuration(item.recordingDuration.value_or(std::chrono::microseconds(0))); };
  look.durationText = QStringLiteral("--:--");
  switch (item.state) {
    case PendingItemState::preparing:
    case PendingItemState::completed:
      break;
    case PendingItemState::active:
      // An active item of another type keeps the spinner and "--:--".
      if (isRecording) {
        look.thumbnail = Thumbnail::microphone;
        look.tint = Tint::red;
        look.durationText = formatted();  // the running counter, 0:00 before its first tick
      }
      break;
    case PendingItemState::uploading:
      look.thumbnail = Thumbnail::progressRing;
      // Without a recorded duration the placeholder stays, rather than a misleading 0:00.
      if (item.recordingDuration) look.durationText = formatted();
      break;
    case PendingItemState::processing:
      if (item.recordingDuration) look.durationText = formatted();
      break;
    case PendingItemState::failed:
      look.isClickable = true;
      // The backup decides icon and tint together: orange retry with one, red error without. The
      // row is clickable in both cases.
      look.canRetry = hasBackup(item);
      look.thumbnail = look.canRetry ? Thumbnail::retryGlyph : Thumbnail::errorGlyph;
      look.tint = look.canRetry ? Tint::orange : Tint::red;
      if (item.recordingDuration) look.durationText = formatted();
      break;
  }
  return look;
}

QString PendingRowLook::formatDuration(std::chrono::microseconds duration) {
  const qint64 total = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  const qint64 h = total / 3600;
  const qint64 m = (total % 3600) / 60;
  const qint64 s = total % 60;
  if (h > 0) return QStringLiteral("%1h %2m %3s").arg(h).arg(m).arg(s);
  // Seconds are padded to two digits, so 65 seconds read "1:05".
  return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

}  // namespace app
