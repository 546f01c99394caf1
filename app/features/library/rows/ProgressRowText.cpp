/*
 * Turns raw progress numbers, import states, times and links into what progress rows display.
 * uploadStatus() builds on percentage(), so the status line and a badge fed from the same progress
 * show the same number. Absent results are meaningful: no percentage means no number is written,
 * and no ring value means the ring spins.
 */
#include "features/library/rows/ProgressRowText.h"

#include <QUrl>
#include <QUrlQuery>

#include <cmath>

namespace app {

std::optional<int> ProgressRowText::percentage(double progress) {
  // Written as a negated comparison so that NaN, which fails every ordering test, also gives none;
  // ringValue() does the same.
  if (!(progress >= 0.05)) return std::nullopt;
  if (progress >= 0.99) return 99;
  // Cut, not rounded; the nudge keeps 0.29 * 100 = 28.999... at 29.
  return int(std::trunc(progress * 100 + 1e-9));
}

std::optional<double> ProgressRowText::ringValue(double progress) {
  if (!(progress > 0.01)) return std::nullopt;
  return qMin(progress, 1.0);
}

QString ProgressRowText::uploadStatus(double progress) {
  const std::optional<int> percent = percentage(progress);
  if (!percent) return QStringLiteral("Uploading...");
  return QStringLiteral("Uploading... %1%").arg(*percent);
}

QString ProgressRowText::importStatus(ImportStatus status) {
  switch (status) {
    case ImportStatus::initiating: return QStringLiteral("Initiating import...");
    case ImportStatus::pending: return QStringLiteral("Starting import...");
    case ImportStatus::downloading: return QStringLiteral("Downloading...");
    case ImportStatus::processing: return QStringLiteral("Processing...");
    case ImportStatus::completed: return QStringLiteral("Completed");
    case ImportStatus::failed: break;
  }
  return QStringLiteral("Failed");
}

QString ProgressRowText::elapsed(const QDateTime& createdAt, const QDateTime& now) {
  // A creation time later than now, as after a clock change, counts as 0 instead of a negative
  // time.
  const qint64 seconds = createdAt.isValid() && now.isValid() ? qMax<qint64>(0, createdAt.secsTo(now)) : 0;
  if (seconds < 60) return QStringLiteral("%1s").arg(seconds);
  // 3900 seconds give 65, with no switch to hours.
  return QStringLiteral("%1m").arg(seconds / 60);
}

std::optional<QString> ProgressRowText::youTubeThumbnailUrl(const QString& link) {
  const QString lower = link.toLower();
  const bool shortLink = lower.contains(QStringLiteral("youtu.be"));
  if (!shortLink && !lower.contains(QStringLiteral("youtube.com"))) return std::nullopt;
  const QUrl url(link, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  QString id;
  // The host is checked again because the earlier test looked at the whole text: a youtube.com
  // link may carry "youtu.be" in its query, and its id is still in "v".
  if (url.host().toLower().contains(QStringLiteral("youtu.be"))) {
    // The first non-empty path segment: "/abc/" gives "abc", and a query such as "?t=5" is not
    // part of the path.
    id = url.path(QUrl::FullyDecoded).section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty);
  } else {
    id = QUrlQuery(url).queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded);
  }
  if (id.isEmpty()) return std::nullopt;
  // The id comes from the link: encoded, it stays one path segment.
  return QStringLiteral("https://i.ytimg.com/vi/") + QString::fromLatin1(QUrl::toPercentEncoding(id)) +
         QStringLiteral("/mqdefault.jpg");
}

}  // namespace app
