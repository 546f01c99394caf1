/*
 * Turns a file's fields into the short strings a library row shows. The functions keep no state
 * and take the current time, the font metrics and the width as arguments, so a result depends on
 * its input and, for older dates, on the locale and time zone. Missing or unreadable values get a
 * fallback text or an empty string.
 */
#include "features/library/rows/FileRowText.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace app {

QString FileRowText::title(const File& file) {
  return file.name.isEmpty() ? QStringLiteral("Untitled") : file.name;
}

QString FileRowText::fitted(const QString& text, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(text) <= width) return text;
  // "Recording - 17/12/2026 14:05", as new recordings are named, maybe with its extension.
  static const QRegularExpression kDefaultName(
      QStringLiteral("^Recording - (\\d{1,2}/\\d{1,2})/(\\d{4}) (\\d{1,2}:\\d{2})(\\.\\w{1,5})?$"));
  const QRegularExpressionMatch match = kDefaultName.match(text);
  if (!match.hasMatch()) return metrics.elidedText(text, Qt::ElideRight, width);
  const QString dayMonth = match.captured(1), year = match.captured(2), time = match.captured(3);
  // Ordered from longest to shortest, so the first that fits keeps the most. For 17/12/2026 14:05
  // they are "Recording - 17/12 14:05", "17/12/2026 14:05", "17/12 14:05" and "14:05". The
  // extension is dropped from all of them.
  const QString shorter[] = {
      QStringLiteral("Recording - %1 %2").arg(dayMonth, time),
      QStringLiteral("%1/%2 %3").arg(dayMonth, year, time),
      QStringLiteral("%1 %2").arg(dayMonth, time),
      time,
  };
  for (const QString& candidate : shorter) {
    if (metrics.horizontalAdvance(candidate) <= width) return candidate;
  }
  return metrics.elidedText(time, Qt::ElideRight, width);
}

QString FileRowText::duration(std::optional<double> seconds) {
  // Infinity and NaN must be turned away here, because converting them to an integer below is
  // undefined.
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
  // 47 hours give 1, "Yesterday". A creation time less than a day ahead of now gives 0, "Today";
  // one further ahead gives a negative count and falls through to the plain date.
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
  // The dots come on top of the limit: with 32, a 33-character name becomes 35 characters.
  return text.left(length) + QStringLiteral("...");
}

bool FileRowText::isAudioOnly(const File& file) {
  if (!file.streams) return false;
  return std::all_of(file.streams->begin(), file.streams->end(),
                     [](AVMediaType type) { return type == AVMediaType::audio; });
}

}  // namespace app
