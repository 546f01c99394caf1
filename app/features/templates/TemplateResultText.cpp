/*
 * Turns the Markdown of a template result into the texts to show and to export, and cuts display
 * text into pieces at its screenshot markers. Normalizing comes first: markers are rewritten to
 * plain seconds, because the later removals and cuts match digits only. Links and screenshots are
 * then removed on request, links before markers. Most functions here keep no state; MarkerSplit
 * remembers the finished start of a growing text so that each run scans only what follows.
 */
#include "features/templates/TemplateResultText.h"

#include "features/ai_text/AnswerLinks.h"
#include "features/templates/CitationUtils.h"

#include <QUrl>

namespace app::TemplateResultText {
namespace {

using AnswerLinks::replaceEach;

// Takes whatever stands between the parentheses, so that markers not yet in plain seconds are
// found and can be normalized.
const QRegularExpression& anyMarker() {
  static const QRegularExpression p(QStringLiteral(R"(\[SCREENSHOT\]\(([^)]+)\))"));
  return p;
}

// Takes one line break along with the marker, so that removing a marker or cutting at it leaves no
// empty line behind.
const QRegularExpression& markerWithBreak() {
  static const QRegularExpression p(QStringLiteral(R"(\[SCREENSHOT\]\((\d+)\)\n?)"));
  return p;
}

// A time-stamp link whose label is not empty.
const QRegularExpression& labelledLink() {
  // The lookahead keeps screenshot markers from counting as links, since a marker such as
  // "[SCREENSHOT](65)" otherwise has the same form.
  static const QRegularExpression p(
      QStringLiteral(R"(\[(?!SCREENSHOT)[^\]]+\]\((->.*?|(\d+:)?(\d+):(\d+)|\d+s|\d+)\))"));
  return p;
}

// The label stops at the first "]" and the line: a lazy "anything" there
// would run from a web link's label on to the next time stamp and take the
// web link with it.
const QRegularExpression& linkWithSpaces() {
  static const QRegularExpression p(
      QStringLiteral(R"( *\[(?!SCREENSHOT)[^\]\n]*\]\((->.*?|(\d+:)?(\d+):(\d+)|\d+s|\d+)\) *)"));
  return p;
}

QString replaced(QString text, const char* pattern, const QString& with) {
  return text.replace(QRegularExpression(QString::fromLatin1(pattern)), with);
}

}  // namespace

const QRegularExpression& markerPattern() {
  static const QRegularExpression p(QStringLiteral(R"(\[SCREENSHOT\]\((\d+)\))"));
  return p;
}

// Zero is handled apart because a result of 0 or less from the parser counts as unreadable, and
// such a marker is left as it was.
QString normalizeScreenshotMarkers(const QString& text) {
  return replaceEach(text, anyMarker(), [](const QRegularExpressionMatch& m) {
    const QString content = m.captured(1).trimmed();
    if (content == QLatin1String("0")) return QStringLiteral("[SCREENSHOT](0)");
    const qint64 seconds = content.isEmpty() ? 0 : AnswerLinks::timestampSeconds(content);
    return seconds > 0 ? QStringLiteral("[SCREENSHOT](%1)").arg(seconds) : m.captured(0);
  });
}

// Each link becomes one space so that the words around it don't join; the passes after it tidy up.
// "Intro\n[x](65)\nNext" first becomes "Intro\n \nNext", then "Intro\n\nNext".
QString removeLinks(const QString& text) {
  QString out = replaceEach(text, linkWithSpaces(), [](const QRegularExpressionMatch&) { return QStringLiteral(" "); });
  out = replaced(out, " {2,}", QStringLiteral(" "));
  out = replaced(out, " +\n", QStringLiteral("\n"));
  out = replaced(out, "\n +", QStringLiteral("\n"));
  return replaced(out, "\n{3,}", QStringLiteral("\n\n"));
}

QString removeScreenshots(const QString& text) {
  return replaceEach(text, markerWithBreak(), [](const QRegularExpressionMatch&) { return QString(); });
}

QString processedText(const QString& text, bool linksHidden, bool screenshotsHidden) {
  if (text.isEmpty()) return text;
  QString out = normalizeScreenshotMarkers(CitationUtils::cleanupCitations(text));
  if (linksHidden) out = removeLinks(out);
  if (screenshotsHidden) out = removeScreenshots(out);
  return out;
}

// Does no citation cleanup, unlike processedText. Links get their arrow label before any removal,
// and removeLinks still matches them under that label.
QString displayText(const QString& text, bool linksHidden, bool screenshotsHidden) {
  QString out = replaceEach(normalizeScreenshotMarkers(text), AnswerLinks::timestampLinkPattern(),
                            [](const QRegularExpressionMatch& m) { return QStringLiteral("[ \u2197 ](") + m.captured(1) + u')'; });
  if (linksHidden) out = removeLinks(out);
  if (screenshotsHidden) out = removeScreenshots(out);
  return out;
}

// Does not normalize: only markers already in plain seconds are removed. The spaces around a
// removed link stay.
QString pdfText(const QString& text, bool linksHidden, bool screenshotsHidden) {
  QString out = text;
  if (linksHidden) out = replaceEach(out, labelledLink(), [](const QRegularExpressionMatch&) { return QString(); });
  if (screenshotsHidden) out = removeScreenshots(out);
  return out;
}

bool hasLinks(const QString& text) { return labelledLink().match(text).hasMatch(); }

bool hasScreenshots(const QString& text) { return markerPattern().match(text).hasMatch(); }

namespace {

struct MarkerScan {
  qsizetype last = 0;          // where the last marker ended
  qsizetype settledEnd = 0;    // where the last marker that can no longer change ended
  qsizetype settledCount = 0;  // the pieces up to there
};

// Appends the pieces of `text` from `from` on, each ended by a marker; the
// open piece after the last marker is left to the caller.
MarkerScan appendMarkedPieces(const QString& text, qsizetype from, QList<Piece>& pieces) {
  // Starting both ends at `from` means that a scan which settles nothing returns settledEnd
  // unchanged, which MarkerSplit::run checks.
  MarkerScan scan{from, from, pieces.size()};
  for (auto it = markerWithBreak().globalMatch(text, from); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    bool ok = false;
    const qint64 seconds = m.captured(1).toLongLong(&ok);
    // Digits too large for qint64 give 0, not nullopt, because nullopt marks the closing piece
    // that has no marker.
    pieces.append({text.mid(scan.last, m.capturedStart() - scan.last), ok ? std::optional(seconds) : std::optional<qint64>(0)});
    scan.last = m.capturedEnd();
    // A marker at the very end may still take the line break after it.
    if (scan.last < text.size() || text.endsWith(u'\n')) {
      // "a[SCREENSHOT](5)" is 16 long and ends at its marker, so the piece is returned but not
      // settled. With "\n" added the marker ends at 17 and settles.
      scan.settledEnd = scan.last;
      scan.settledCount = pieces.size();
    }
  }
  return scan;
}

}  // namespace

// Gives one piece more than there are markers, so an empty text yields a single empty piece.
QList<Piece> splitAtMarkers(const QString& text) {
  QList<Piece> pieces;
  const MarkerScan scan = appendMarkedPieces(text, 0, pieces);
  pieces.append({text.mid(scan.last), std::nullopt});
  return pieces;
}

// Reuses earlier pieces only while the text still begins with the settled part; any change there
// starts over from the beginning.
QList<Piece> MarkerSplit::run(const QString& text) {
  if (!text.startsWith(settled_)) {
    settled_.clear();
    pieces_.clear();
  }
  QList<Piece> pieces = pieces_;
  const MarkerScan scan = appendMarkedPieces(text, settled_.size(), pieces);
  // Only settled pieces are kept. A marker still open at the end and the text after the last
  // marker are scanned again next time.
  if (scan.settledEnd != settled_.size()) {
    pieces_ = pieces.first(scan.settledCount);
    settled_ = text.left(scan.settledEnd);
  }
  pieces.append({text.mid(scan.last), std::nullopt});
  return pieces;
}

// Lower units stay even when zero: 3600 gives "1h 0m 0s", 65 gives "1m 5s".
QString formatTimestamp(qint64 seconds) {
  const qint64 hours = seconds / 3600;
  const qint64 minutes = (seconds / 60) % 60;
  const qint64 secs = seconds % 60;
  if (hours >= 1) return QStringLiteral("%1h %2m %3s").arg(hours).arg(minutes).arg(secs);
  if (minutes >= 1) return QStringLiteral("%1m %2s").arg(minutes).arg(secs);
  return QStringLiteral("%1s").arg(secs);
}

qint64 targetSeconds(const QString& target) {
  return AnswerLinks::timestampSeconds(target.startsWith(QLatin1String("->")) ? target.mid(2) : target);
}

// Only absolute http, https and mailto links pass. A mailto link has no host, so its path is
// checked instead.
bool isOpenableLink(const QString& target) {
  const QUrl url(target.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
  return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

}  // namespace app::TemplateResultText
