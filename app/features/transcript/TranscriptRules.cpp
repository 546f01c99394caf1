/*
 * Decides from plain values which segment is active, which ones are listed, what state the page is
 * in and how a copy reads. The functions keep no state and touch no widget. Both copy formats take
 * speaker names through a callback and share the time format, so they differ only in markup.
 */
#include "features/transcript/TranscriptRules.h"

namespace app {

std::optional<qint64> TranscriptRules::activeSegmentId(const QList<CompactSegment>& segments, qint64 ms) {
  for (const CompactSegment& s : segments) {
    // The end is exclusive: with [0, 5000) and [5000, 9000), position 5000 belongs to the second
    // alone. A gap between segments has no active one.
    if (s.startTime <= ms && ms < s.endTime) return s.id;
  }
  return std::nullopt;
}

QList<CompactSegment> TranscriptRules::listed(const QList<CompactSegment>& shown, const QString& query) {
  if (query.isEmpty()) return shown;
  QList<CompactSegment> out;
  for (const CompactSegment& s : shown) {
    if (s.text.contains(query, Qt::CaseInsensitive)) out.append(s);
  }
  return out;
}

TranscriptRules::Content TranscriptRules::content(bool hasSegments, bool hasListed, bool translating) {
  // The order matters: missing segments win over an empty search result, and translating is
  // reported only when something is listed.
  if (!hasSegments) return Content::notAvailable;
  if (!hasListed) return Content::noMatches;
  return translating ? Content::translating : Content::rows;
}

QList<TranscriptRules::Range> TranscriptRules::searchMarks(QStringView text, QStringView query) {
  QList<Range> marks;
  // An empty query would match everywhere without moving the search on.
  if (query.isEmpty()) return marks;
  // Continues behind each match, so marks never overlap: "aa" in "aaa" gives the single range {0,
  // 2}.
  for (qsizetype at = text.indexOf(query, 0, Qt::CaseInsensitive); at >= 0;
       at = text.indexOf(query, at + query.size(), Qt::CaseInsensitive)) {
    marks.append({at, query.size()});
  }
  return marks;
}

QString TranscriptRules::formatSegmentTime(qint64 ms) {
  if (ms < 1000) return QStringLiteral("00:00");
  const qint64 hours = ms / 3'600'000;
  // 3,725,000 ms gives 1 hour, 62 % 60 = 2 minutes and 3725 % 60 = 5 seconds, hence "01:02:05".
  const qint64 minutes = (ms / 60'000) % 60;
  const qint64 seconds = (ms / 1000) % 60;
  const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  if (hours > 0) return two(hours) + u':' + two(minutes) + u':' + two(seconds);
  return two(minutes) + u':' + two(seconds);
}

QString TranscriptRules::htmlEscape(const QString& text) {
  QString out = text;
  // The ampersand must come first, or the "&" of the entities inserted below would be escaped
  // again.
  out.replace(u'&', QStringLiteral("&amp;"));
  out.replace(u'<', QStringLiteral("&lt;"));
  out.replace(u'>', QStringLiteral("&gt;"));
  out.replace(u'"', QStringLiteral("&quot;"));
  out.replace(u'\'', QStringLiteral("&#39;"));
  return out;
}

QString TranscriptRules::copyHtml(const QList<CompactSegment>& segments, const NameOf& nameOf) {
  QString html = QStringLiteral("<div>");
  for (const CompactSegment& s : segments) {
    html += QStringLiteral("<p><strong>") + htmlEscape(nameOf(s.speakerId)) +
            QStringLiteral("</strong> <span style=\"color: #666;\">") + formatSegmentTime(s.startTime) +
            QStringLiteral("</span></p><p>") + htmlEscape(s.text) + QStringLiteral("</p><br>");
  }
  return html + QStringLiteral("</div>");
}

QString TranscriptRules::copyPlain(const QList<CompactSegment>& segments, const NameOf& nameOf) {
  QStringList parts;
  parts.reserve(segments.size());
  for (const CompactSegment& s : segments) {
    // One block reads "Ann 00:05", a line break, then the text; a blank line separates blocks.
    parts.append(nameOf(s.speakerId) + u' ' + formatSegmentTime(s.startTime) + u'\n' + s.text);
  }
  return parts.join(QStringLiteral("\n\n"));
}

}  // namespace app
