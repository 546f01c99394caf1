/*
 * Pads the number to four digits; longer ones stay whole.
 */
#include "runner/backup/FMP4SegmentInfo.h"

namespace runner {

QString FMP4SegmentInfo::mediaFileName(qint64 index) {
  return QStringLiteral("segment_%1.mp4").arg(index, 4, 10, QLatin1Char('0'));
}

}  // namespace runner
