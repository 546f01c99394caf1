#include "features/library/rows/FileRowText.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace app {

QString FileRowText::title(const File& file) {
  return file.name.isEmpty() ? QStringLiteral("Untitled") : file.name;
}

QString FileRowText::duration(std::optional<double> seconds) {
  if (!seconds || *seconds == 0.0 || !std::isfinite(*seconds)) return QStringLiteral("0:00");
  const auto total = qint64(std::trunc(*seconds));
  const qint64 h = total / 3600;
  const qint64 m = (total % 3600) / 60;
  const qint64 r = total % 60;
  if (h > 0) return QStringLiteral("%1h %2m").arg(h).arg(m);
  if (m > 0) return QStringLiteral("%1m %2s").arg(m).arg(r);
  return QStringLiteral("%1s").arg(r);
}

QString FileRowText::date(const QDateTime& createdAt, const QDateTime& now) {
  if (!createdAt.isValid() || !now.isValid()) return {};
  // Whole 24-hour periods, truncated toward zero: a file from the evening
  // before still reads "Today".
  constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
  const qint64 days = createdAt.msecsTo(now) / kDayMs;
  if (days == 0) return QStringLiteral("Today");
  if (days == 1) return QStringLiteral("Yesterday");
  if (days >= 2 && days <= 6) return QStringLiteral("%1 days ago").arg(days);
  return QLocale().toString(createdAt.toLocalTime().date(), QStringLiteral("MMM d"));
}

QString FileRowText::deletePrompt(const QString& name) {
  return QStringLiteral("This will delete \"") + cut(name, kDeleteNameLength) +
         QStringLiteral("\". This action cannot be undone.");
}

QString FileRowText::cut(const QString& text, int length) {
  if (text.size() <= length) return text;
  return text.left(length) + QStringLiteral("...");
}

bool FileRowText::isAudioOnly(const File& file) {
  if (!file.streams) return false;
  return std::all_of(file.streams->begin(), file.streams->end(),
                     [](AVMediaType type) { return type == AVMediaType::audio; });
}

}  // namespace app
